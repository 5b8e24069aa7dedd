// Placeholders for operations not built yet: Parameter core (key map, store, application, handlers, internal switches).
// Each aborts when called; the file goes away as the operations are built.
#include <cstdio>
#include <cstdlib>

#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "ModuleConfigure.h"
// Stands in for the layer that the scheme code relies on to look up, store and apply key values.
// Scheme switches, single-key restores and the reload of a saved file all pass their values to the
// KeyVal form of setParameters, so each of those paths ends the process once it gets there. The
// bodies touch no map, buffer or cache, and nothing is allocated or released.
class TiXmlDocument;
class TiXmlElement;

// abort unwinds no stack, so destructors of callers do not run: a lock held further up is not
// released and a raised flag is not lowered. This does no harm only because the whole process
// ends.
#define SNS_NOT_BUILT() (fprintf(stderr, "%s is not built yet\n", __PRETTY_FUNCTION__), abort())

int ISensorController::findFromKeyCmdMap(const keycmd* p_pMap, u32 p_nKey, keycmd& p_stKeyCmd) {
    (void)p_pMap;
    (void)p_nKey;
    (void)p_stKeyCmd;
    SNS_NOT_BUILT();
}

// A void method would compile without the abort, but its caller would then carry on as if the map
// existed.
void ISensorController::buildKeyCmdMap() {
    SNS_NOT_BUILT();
}

void ISensorController::releaseKeyCmdMap() {
    SNS_NOT_BUILT();
}

int ISensorController::setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nVal, bool p_bAnyScheme) {
    (void)p_nScheme;
    (void)p_nKey;
    (void)p_nVal;
    (void)p_bAnyScheme;
    SNS_NOT_BUILT();
}

int ISensorController::getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nVal) {
    (void)p_nScheme;
    (void)p_nKey;
    (void)p_nVal;
    SNS_NOT_BUILT();
}

bool ISensorController::isKeyValSame(const KeyVal& p_stKeyVal) {
    (void)p_stKeyVal;
    SNS_NOT_BUILT();
}

int ISensorController::flush() {
    SNS_NOT_BUILT();
}

int ISensorController::paramCheck() {
    SNS_NOT_BUILT();
}

// resetToLastParameters passes an uninitialised array of kSchemePathSize chars and reads the path
// from it straight afterwards, so returning without writing would hand on garbage. The size is not
// passed along.
void ISensorController::formatSchemeFileName(int p_nScheme, char* p_szPath) {
    (void)p_nScheme;
    (void)p_szPath;
    SNS_NOT_BUILT();
}

void ISensorController::allocStoreBuffers() {
    SNS_NOT_BUILT();
}

void ISensorController::readFactoryList() {
    SNS_NOT_BUILT();
}

void ISensorController::buildSchemeStore(u32 p_nSchemeSum) {
    (void)p_nSchemeSum;
    SNS_NOT_BUILT();
}

void ISensorController::loadSchemeFiles() {
    SNS_NOT_BUILT();
}

void ISensorController::allocScratchArray() {
    SNS_NOT_BUILT();
}

void ISensorController::releaseStore() {
    SNS_NOT_BUILT();
}

// restore passes one entry with p_bCache false; a normal switch passes a whole scheme with true, a
// forced one with false. Switches call this with switching_flag raised.
int ISensorController::setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bCache) {
    (void)p_pKeyval;
    (void)p_nKeyValNum;
    (void)p_bCache;
    SNS_NOT_BUILT();
}

// The eight handlers from here to doDNTime share one signature. The value pointer is untyped, so
// the compiler cannot check what a caller passes.
int ISensorController::doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

int ISensorController::doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    (void)p_nKey;
    (void)p_nDir;
    (void)p_pVal;
    SNS_NOT_BUILT();
}

// The sensor thread calls this as well as client code. An abort on that thread still ends the
// whole process, not just the thread.
int ISensorController::switch_to(int p_nScheme, bool p_bForce) {
    (void)p_nScheme;
    (void)p_bForce;
    SNS_NOT_BUILT();
}

int ISensorController::LPR_switch_to(int p_nScheme) {
    (void)p_nScheme;
    SNS_NOT_BUILT();
}

