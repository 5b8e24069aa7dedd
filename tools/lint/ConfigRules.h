// The rules on the machine information and the module configuration document.
#ifndef TOOLS_LINT_CONFIGRULES_H
#define TOOLS_LINT_CONFIGRULES_H

#include <string>

#include "LintFault.h"

class MachineInfo;
class TiXmlDocument;

namespace sensorlint {

// True for the device types the library accepts.
bool acceptedDeviceType(int p_nType);

// Checks the machine information (machine-device-type): p_strText is the
// file's text, p_bParsed and p_objInfo what the platform's parser made of it.
void checkMachineInfo(const std::string& p_strText, bool p_bParsed, const MachineInfo& p_objInfo, Faults& p_vecFaults);

// Checks every module of the module configuration document (module-max-scheme,
// module-text-sizes).
void checkModules(const TiXmlDocument& p_objDoc, Faults& p_vecFaults);

// Checks that the platform found a module for the machine (module-for-hardware),
// and warns when the first module that fits leaves hardwareModel or
// hardwareCode open while a later one that fits names more of the machine:
// the camera application starts the channel with the first.
void checkModuleForHardware(const TiXmlDocument& p_objDoc, const MachineInfo& p_objInfo, size_t p_nFitting,
                            Faults& p_vecFaults);

}  // namespace sensorlint

#endif
