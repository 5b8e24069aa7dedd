// Placeholders for operations not built yet: Start-up, shutdown and factory reset.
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

bool ISensorController::init(const ModuleConfigure& p_objModuleConfigure) {
    (void)p_objModuleConfigure;
    SNS_NOT_BUILT();
}

void ISensorController::uinit() {
    SNS_NOT_BUILT();
}

bool ISensorController::resetParameters() {
    SNS_NOT_BUILT();
}

