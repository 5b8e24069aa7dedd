// Placeholders for operations not built yet: Scheme selection, sensor thread and restore.
// Each aborts when called; the file goes away as the operations are built.
#include <cstdio>
#include <cstdlib>

#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "ModuleConfigure.h"
class TiXmlDocument;
class TiXmlElement;

#define SNS_NOT_BUILT() (fprintf(stderr, "%s is not built yet\n", __PRETTY_FUNCTION__), abort())

bool ISensorController::setParamScheme(int p_nScheme) {
    (void)p_nScheme;
    SNS_NOT_BUILT();
}

bool ISensorController::getParamScheme(int& p_nScheme) {
    (void)p_nScheme;
    SNS_NOT_BUILT();
}

bool ISensorController::setParamMode(int p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

bool ISensorController::getParamMode(int& p_nMode) {
    (void)p_nMode;
    SNS_NOT_BUILT();
}

int ISensorController::sensorThread() {
    SNS_NOT_BUILT();
}

int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    (void)nScheme;
    (void)nSchedule;
    SNS_NOT_BUILT();
}

bool ISensorController::getDNState(int& state) {
    (void)state;
    SNS_NOT_BUILT();
}

int ISensorController::restore(int p_nKey) {
    (void)p_nKey;
    SNS_NOT_BUILT();
}

bool ISensorController::restoreAeMode() {
    SNS_NOT_BUILT();
}

bool ISensorController::resetToLastParameters() {
    SNS_NOT_BUILT();
}

