// The device tree and the channel start shared by the host component's tools.
#include "ToolChannel.h"

#include <cstdlib>
#include <filesystem>
#include <list>
#include <system_error>

#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"

namespace fs = std::filesystem;

namespace sensortools {

using devicetree::makeWorkingCopy;
using devicetree::removeWorkingCopy;

DeviceTreeSession::~DeviceTreeSession() {
    if (!m_bKeep) removeWorkingCopy(m_strWorkingCopy);
}

bool DeviceTreeSession::open(const TreeOptions& p_stOptions, const std::string& p_strDefaultSample,
                             std::string& p_strError) {
    if (!p_stOptions.root.empty()) {
        std::error_code ec;
        if (!fs::is_directory(p_stOptions.root, ec)) {
            p_strError = "no such directory: " + p_stOptions.root;
            return false;
        }
        host::setDeviceRoot(fs::absolute(p_stOptions.root).string());
    } else {
        const std::string& sample = p_stOptions.sample.empty() ? p_strDefaultSample : p_stOptions.sample;
        if (sample.empty()) {
            p_strError = "cannot tell where the sample device tree is; name a tree with --sample or --root";
            return false;
        }
        m_strWorkingCopy = makeWorkingCopy(sample, p_stOptions.prefix, p_strError);
        if (m_strWorkingCopy.empty()) return false;
        host::setDeviceRoot(m_strWorkingCopy);
    }
    std::string model = p_stOptions.model.empty() ? devicetree::findSensorModel(host::deviceRoot()) : p_stOptions.model;
    std::string why;
    if (!model.empty() && !host::loadSensorModel(model, why)) {
        p_strError = "cannot load the sensor model " + why;
        removeWorkingCopy(m_strWorkingCopy);
        m_strWorkingCopy.clear();
        return false;
    }
    return true;
}

std::string DeviceTreeSession::root() const { return host::deviceRoot(); }

void applyDefaultWaitScale(double p_dScale) {
    const char* scale = getenv("SENSOR_SIM_TIME_SCALE");
    if (scale == nullptr || *scale == '\0') host::setWaitScale(p_dScale);
}

ChannelStart startChannel(ISensorController& p_objController, const std::string& p_strDetail) {
    MachineInfo info;
    std::list<ModuleConfigure> modules;
    devicetree::machineModules(info, modules);
    ModuleConfigure cfg;
    ChannelStart start;
    start.source = "module configuration document";
    if (!modules.empty()) {
        cfg = modules.front();
    } else {
        start.source = "no module configuration for this hardware";
    }
    if (!p_strDetail.empty()) cfg.setDetail(p_strDetail);
    start.ok = p_objController.init(cfg);
    start.moduleId = cfg.getModuleId();
    start.detail = cfg.getDetail();
    return start;
}

}  // namespace sensortools
