// Placeholders for operations not built yet: UI description files.
// Each aborts when called; the file goes away as the operations are built.
#include <cstdio>
#include <cstdlib>

#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "ModuleConfigure.h"
// Stands in for the code that builds UI description files and for its helpers on configuration,
// style and XML nodes. The first three are controller methods and the rest are free functions, but
// all report themselves and end the process without touching a file or a node. The XML classes are
// used only through pointers here, so these forward declarations are enough; a body that looks
// inside a node needs the full definition.
class TiXmlDocument;
class TiXmlElement;

#define SNS_NOT_BUILT() (fprintf(stderr, "%s is not built yet\n", __PRETTY_FUNCTION__), abort())

// No string is ever constructed for the caller, not even an empty one.
std::string ISensorController::getUICommonFile(int p_nLanguageId) {
    (void)p_nLanguageId;
    SNS_NOT_BUILT();
}

std::string ISensorController::getUILanguageFile(int p_nLanguageId) {
    (void)p_nLanguageId;
    SNS_NOT_BUILT();
}

std::string ISensorController::getUIStyleFile() {
    SNS_NOT_BUILT();
}

// Leaving the parameters unnamed does the job of the void casts above. Free functions are matched
// by parameter types: a changed type here would define a new overload instead of failing to
// compile as a method would.
int initSysConf(int, const ModuleConfigure&, SysConfig*) {
    SNS_NOT_BUILT();
}

void uinitSysConf(SysConfig*) {
    SNS_NOT_BUILT();
}

int getDetailFieldToStr(const char*, const char*, char*) {
    SNS_NOT_BUILT();
}

int getDetailFieldTou32(const char*, const char*, u32*) {
    SNS_NOT_BUILT();
}

int mergeStyle(ModuleConfig*, char**, char*) {
    SNS_NOT_BUILT();
}

int updateStyleTab(TiXmlDocument*, const char*, const char*, const TiXmlElement*) {
    SNS_NOT_BUILT();
}

int getDnaStyle(int, const char*, std::string&, bool) {
    SNS_NOT_BUILT();
}

int doDnaStyle(TiXmlElement*, int, const ia_dynamic_params_attr_st*) {
    SNS_NOT_BUILT();
}

int getDnaValbyCmdId(TiXmlElement*, int, int&) {
    SNS_NOT_BUILT();
}

// The third parameter is a reference to the caller's pointer, which keeps its old value.
int getNodebyCmdId(TiXmlElement*, int, TiXmlElement*&) {
    SNS_NOT_BUILT();
}

int DeleteNode(TiXmlElement*, TiXmlElement*) {
    SNS_NOT_BUILT();
}

int ModifyNodebyCmdId(TiXmlElement*, int) {
    SNS_NOT_BUILT();
}

int getFctData(int, char*, KeyVal*, u32*, bool) {
    SNS_NOT_BUILT();
}

int style2KeyVal(TiXmlElement*, KeyVal*, u32*) {
    SNS_NOT_BUILT();
}

