// Rules on the machine information (INI text) and the module configuration (XML).
#include "ConfigRules.h"

#include <tinyxml.h>

#include <cstring>
#include <sstream>

#include "MachineInfo.h"
#include "SensorFile.h"
#include "SysConfig.h"

namespace sensorlint {

namespace {

// Device types the library accepts (its check names them in another order).
const int kAcceptedDeviceTypes[] = {1, 4, 8, 9, 11, 13, 14, 15, 16, 17, 18, 19, 20, 104};

const uint32_t kMinSchemes = 1;
const uint32_t kMaxSchemes = 255;

std::string trim(const std::string& p_strText) {
    size_t b = p_strText.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = p_strText.find_last_not_of(" \t\r\n");
    return p_strText.substr(b, e - b + 1);
}

std::string acceptedList() {
    std::string text;
    for (int t : kAcceptedDeviceTypes) text += (text.empty() ? "" : ", ") + std::to_string(t);
    return text;
}

// The value text of a detail field as the library finds it: the first
// occurrence of the name anywhere, then the first "=", then the first ")".
bool detailValueText(const std::string& p_strDetail, const char* p_szName, std::string& p_strValue) {
    size_t pos = p_strDetail.find(p_szName);
    if (pos == std::string::npos) return false;
    size_t eq = p_strDetail.find('=', pos);
    if (eq == std::string::npos) return false;
    size_t close = p_strDetail.find(')', eq);
    if (close == std::string::npos) return false;
    p_strValue = p_strDetail.substr(eq + 1, close - eq - 1);
    return true;
}

std::string moduleName(const TiXmlElement* p_pModule) {
    const char* id = p_pModule->Attribute("id");
    return std::string("module ") + (id != nullptr ? id : "without id");
}

// A module's hardware attribute as the platform matches it: an empty or
// missing one fits any machine.
struct HardwareMatch {
    bool named = false;  // the attribute names a value
    bool fits = true;    // ... and the machine has it (or it names none)
};

HardwareMatch matchHardware(const TiXmlElement* p_pModule, const char* p_szAttribute, const std::string& p_strMachine) {
    HardwareMatch match;
    const char* value = p_pModule->Attribute(p_szAttribute);
    match.named = value != nullptr && *value != '\0';
    match.fits = !match.named || p_strMachine == value;
    return match;
}

// The first module that fits the machine, shadowing a later one that names more of it.
void checkModuleShadowing(const TiXmlElement& p_objRoot, const MachineInfo& p_objInfo, Faults& p_vecFaults) {
    const TiXmlElement* first = nullptr;
    int nFirstNamed = 0;
    const TiXmlElement* shadowed = nullptr;
    int nShadowedNamed = 0;
    for (const TiXmlElement* m = p_objRoot.FirstChildElement("module"); m != nullptr;
         m = m->NextSiblingElement("module")) {
        const HardwareMatch model = matchHardware(m, "hardwareModel", p_objInfo.getHardwareModel());
        const HardwareMatch code = matchHardware(m, "hardwareCode", p_objInfo.getHardwareCode());
        if (!model.fits || !code.fits) continue;
        const int nNamed = (model.named ? 1 : 0) + (code.named ? 1 : 0);
        if (first == nullptr) {
            first = m;
            nFirstNamed = nNamed;
        } else if (nNamed > nFirstNamed && nNamed > nShadowedNamed) {
            shadowed = m;
            nShadowedNamed = nNamed;
        }
    }
    if (shadowed == nullptr) return;
    const bool bModelOpen = !matchHardware(first, "hardwareModel", "").named;
    const bool bCodeOpen = !matchHardware(first, "hardwareCode", "").named;
    const std::string open = bModelOpen && bCodeOpen ? "any hardwareModel and hardwareCode"
                             : bModelOpen            ? "any hardwareModel"
                                                     : "any hardwareCode";
    std::string named;
    if (matchHardware(shadowed, "hardwareModel", "").named)
        named = "hardwareModel '" + p_objInfo.getHardwareModel() + "'";
    if (matchHardware(shadowed, "hardwareCode", "").named)
        named += (named.empty() ? "" : " and ") + std::string("hardwareCode '") + p_objInfo.getHardwareCode() + "'";
    p_vecFaults.push_back(faultAt(kRuleModuleForHardware, first,
                                  moduleName(first) + " fits " + open + " and comes before " + moduleName(shadowed) +
                                      ", written for this machine's " + named +
                                      ": the camera application starts the channel with " + moduleName(first) +
                                      ", never with " + moduleName(shadowed),
                                  Severity::Warn));
}

}  // namespace

bool acceptedDeviceType(int p_nType) {
    for (int t : kAcceptedDeviceTypes)
        if (t == p_nType) return true;
    return false;
}

void checkMachineInfo(const std::string& p_strText, bool p_bParsed, const MachineInfo& p_objInfo, Faults& p_vecFaults) {
    // The line of the deviceType key the platform reads (section [machine] or none).
    int nTypeLine = 0;
    std::istringstream in(p_strText);
    std::string line, section;
    for (int nLine = 1; std::getline(in, line); ++nLine) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        if (!section.empty() && section != "machine") continue;
        size_t eq = line.find('=');
        if (eq != std::string::npos && trim(line.substr(0, eq)) == "deviceType") nTypeLine = nLine;
    }
    Fault f;
    f.rule = kRuleMachineDeviceType;
    f.line = nTypeLine;
    f.column = nTypeLine > 0 ? 1 : 0;
    if (!p_bParsed) {
        f.reason = nTypeLine > 0 ? "deviceType is not a number: the library takes device type 0"
                                 : "no deviceType in section [machine]: the library takes device type 0";
        p_vecFaults.push_back(f);
        return;
    }
    if (!acceptedDeviceType(p_objInfo.getDeviceType())) {
        f.reason = "device type " + std::to_string(p_objInfo.getDeviceType()) + " is not one the library accepts (" +
                   acceptedList() + "): it takes the dome style files and reports a failed check at every start";
        p_vecFaults.push_back(f);
    }
}

void checkModules(const TiXmlDocument& p_objDoc, Faults& p_vecFaults) {
    const TiXmlElement* root = p_objDoc.RootElement();
    if (root == nullptr) return;
    for (const TiXmlElement* m = root->FirstChildElement("module"); m != nullptr; m = m->NextSiblingElement("module")) {
        const char* detailText = m->Attribute("detail");
        const char* parametersText = m->Attribute("parameters");
        std::string detail = detailText != nullptr ? detailText : "";
        std::string parameters = parametersText != nullptr ? parametersText : "";
        std::string value;
        if (detailValueText(detail, "max_scheme", value)) {
            u32 nSchemes = 0;
            getDetailFieldTou32(detail.c_str(), "max_scheme", &nSchemes);
            uint32_t nExact = 0;
            if (!parseDecimalU32(value.c_str(), nExact) || nExact < kMinSchemes || nExact > kMaxSchemes) {
                p_vecFaults.push_back(faultAt(kRuleModuleMaxScheme, m,
                                              moduleName(m) + ": max_scheme=" + value + " gives " +
                                                  std::to_string(nSchemes) +
                                                  " user schemes; it must be a number from " +
                                                  std::to_string(kMinSchemes) + " to " + std::to_string(kMaxSchemes)));
            }
        }
        const size_t nParameters = sizeof(ModuleConfig::szParameters);
        const size_t nDetail = sizeof(ModuleConfig::szDetail);
        if (parameters.size() >= nParameters) {
            p_vecFaults.push_back(faultAt(kRuleModuleTextSizes, m,
                                          moduleName(m) + ": parameters text of " + std::to_string(parameters.size()) +
                                              " bytes; the record holds " + std::to_string(nParameters - 1)));
        }
        if (detail.size() >= nDetail) {
            p_vecFaults.push_back(faultAt(kRuleModuleTextSizes, m,
                                          moduleName(m) + ": detail text of " + std::to_string(detail.size()) +
                                              " bytes; the record holds " + std::to_string(nDetail - 1)));
        }
    }
}

void checkModuleForHardware(const TiXmlDocument& p_objDoc, const MachineInfo& p_objInfo, size_t p_nFitting,
                            Faults& p_vecFaults) {
    const TiXmlElement* root = p_objDoc.RootElement();
    if (root != nullptr && strcmp(root->Value(), "moduleConfig") != 0) {
        p_vecFaults.push_back(faultAt(kRuleModuleForHardware, root,
                                      std::string("the root element is <") + root->Value() +
                                          ">, not <moduleConfig>: the platform reads no module"));
        return;
    }
    if (p_nFitting > 0) {
        checkModuleShadowing(*root, p_objInfo, p_vecFaults);
        return;
    }
    p_vecFaults.push_back(faultAt(kRuleModuleForHardware, root,
                                  "no module for hardwareModel '" + p_objInfo.getHardwareModel() +
                                      "' and hardwareCode '" + p_objInfo.getHardwareCode() +
                                      "': the camera application has no module configuration to start the channel "
                                      "with"));
}

}  // namespace sensorlint
