// Placeholders for operations not built yet: Client interface (text interface, ranges, lens/exposure/light controls).
// Each aborts when called; the file goes away as the operations are built.
#include <cstdio>
#include <cstdlib>

#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "ModuleConfigure.h"
// Gives the linker bodies for client-facing controller calls, so the program can link and run
// until one of them is reached. Every method takes the same path: it discards its arguments,
// prints its own signature to stderr and ends the process. None of them reads or changes
// controller state, so no order of calls matters here. No method returns, so a caller never gets a
// false or an error code to handle. A working body defined elsewhere must replace the one here,
// since two definitions of one method break the link.
class TiXmlDocument;
class TiXmlElement;

// The comma joins both calls into one expression, so the macro works as a single statement before
// a semicolon. The print must come first because abort does not return. Unlike assert, this does
// not depend on NDEBUG, so release builds stop here too.
#define SNS_NOT_BUILT() (fprintf(stderr, "%s is not built yet\n", __PRETTY_FUNCTION__), abort())

// The void casts only mark the parameters as used, which keeps unused-parameter warnings quiet.
// With GCC the message reads "int ISensorController::setParameter(int, int, bool) is not built
// yet".
int ISensorController::setParameter(int p_nKey, int p_nVal, bool p_bCache) {
    (void)p_nKey;
    (void)p_nVal;
    (void)p_bCache;
    SNS_NOT_BUILT();
}

// There is no return statement because abort never comes back. If the macro were changed to
// return, control would run off the end of a non-void function, which is undefined behaviour.
bool ISensorController::getParameter(int p_nKey, int& p_nVal) {
    (void)p_nKey;
    (void)p_nVal;
    SNS_NOT_BUILT();
}

bool ISensorController::getParameters(const std::string& p_strIds, std::string& p_strParameters) {
    (void)p_strIds;
    (void)p_strParameters;
    SNS_NOT_BUILT();
}

bool ISensorController::parseSensorParameter(const std::string& p_strIds, std::vector<std::string>& p_vecItems) {
    (void)p_strIds;
    (void)p_vecItems;
    SNS_NOT_BUILT();
}

bool ISensorController::getAllParameters(std::string& p_strParameters) {
    (void)p_strParameters;
    SNS_NOT_BUILT();
}

int ISensorController::SensorCheck(std::string& p_strRequest) {
    (void)p_strRequest;
    SNS_NOT_BUILT();
}

bool ISensorController::getBeaway(int& p_nVal) {
    (void)p_nVal;
    SNS_NOT_BUILT();
}

bool ISensorController::getMirrorValue(int& p_nVal) {
    (void)p_nVal;
    SNS_NOT_BUILT();
}

bool ISensorController::setMirrorMode(int p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::setDNMode(int p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange) {
    (void)p_nCmd;
    (void)p_nDefault;
    (void)p_strRange;
    SNS_NOT_BUILT();
}

// With no parameters to discard, the macro is the whole body.
bool ISensorController::focusFar() {
    SNS_NOT_BUILT();
}

bool ISensorController::focusNear() {
    SNS_NOT_BUILT();
}

bool ISensorController::irisUp() {
    SNS_NOT_BUILT();
}

bool ISensorController::irisDown() {
    SNS_NOT_BUILT();
}

bool ISensorController::zoomIn() {
    SNS_NOT_BUILT();
}

bool ISensorController::zoomOut() {
    SNS_NOT_BUILT();
}

bool ISensorController::getCameraVerInf(std::string& p_strVersion) {
    (void)p_strVersion;
    SNS_NOT_BUILT();
}

// Neither reference is written before the process ends, so no caller can go on with a half-filled
// position and ratio.
bool ISensorController::getZoomValue(int& p_nPosition, int& p_nRatio) {
    (void)p_nPosition;
    (void)p_nRatio;
    SNS_NOT_BUILT();
}

bool ISensorController::setZoomValue(int p_nPosition) {
    (void)p_nPosition;
    SNS_NOT_BUILT();
}

bool ISensorController::setPTZRunState(int p_nState) {
    (void)p_nState;
    SNS_NOT_BUILT();
}

bool ISensorController::setFocusValue(int p_nPosition) {
    (void)p_nPosition;
    SNS_NOT_BUILT();
}

bool ISensorController::getFocusValue(int& p_nPosition) {
    (void)p_nPosition;
    SNS_NOT_BUILT();
}

bool ISensorController::setFocusMode(int p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getFocusMode(int& p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getAFStatistic(u32& p_nStatistic) {
    (void)p_nStatistic;
    SNS_NOT_BUILT();
}

bool ISensorController::getWDR(int& p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getCmdExecStatus(int p_nCmd, int& p_nStatus) {
    (void)p_nCmd;
    (void)p_nStatus;
    SNS_NOT_BUILT();
}

bool ISensorController::getIRSwitch(int& p_nSwitch) {
    (void)p_nSwitch;
    SNS_NOT_BUILT();
}

bool ISensorController::getWhiteSwitch(int& p_nSwitch) {
    (void)p_nSwitch;
    SNS_NOT_BUILT();
}

bool ISensorController::setIRSwitch(int p_nSwitch) {
    (void)p_nSwitch;
    SNS_NOT_BUILT();
}

bool ISensorController::setWhiteSwitch(int p_nSwitch) {
    (void)p_nSwitch;
    SNS_NOT_BUILT();
}

bool ISensorController::setWhiteMode(int p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getWhiteMode(int& p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getIrisValue(int& p_nPosition) {
    (void)p_nPosition;
    SNS_NOT_BUILT();
}

bool ISensorController::setIrisValue(int p_nPosition) {
    (void)p_nPosition;
    SNS_NOT_BUILT();
}

bool ISensorController::getShutterValue(int& p_nIndex) {
    (void)p_nIndex;
    SNS_NOT_BUILT();
}

bool ISensorController::setShutterValue(int p_nIndex) {
    (void)p_nIndex;
    SNS_NOT_BUILT();
}

bool ISensorController::shutterUp() {
    SNS_NOT_BUILT();
}

bool ISensorController::shutterDown() {
    SNS_NOT_BUILT();
}

// This overload takes text; another takes a KeyVal array. The printed signature includes the
// parameter types, so the message tells which of the two was reached.
int ISensorController::setParameters(const std::string& p_strParameters, bool p_bCache) {
    (void)p_strParameters;
    (void)p_bCache;
    SNS_NOT_BUILT();
}
