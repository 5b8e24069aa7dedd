// Benchmark fixture: temporary device root with the sample device tree.
#include "BenchDevice.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <vector>

#include "HostControls.h"
#include "MachineInfo.h"

namespace fs = std::filesystem;

namespace bench {

BenchDevice::BenchDevice() {
    std::string error;
    m_strRoot = host::makeTempDirectory("sensorbench", error);
    if (m_strRoot.empty()) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    fs::copy(SENSOR_EXAMPLE_DEVICE, m_strRoot, fs::copy_options::recursive);
    host::setDeviceRoot(m_strRoot);
    host::resetSimulation();
    host::setWaitScale(0);
    host::setTraceEnabled(false);
    for (const auto& entry : fs::recursive_directory_iterator(m_strRoot)) {
        if (entry.path().filename() == "sensor_model.xml") host::loadSensorModel(entry.path().string());
    }
    MachineInfo info;
    SystemInfoParser::parseMachineInfo("/mnt/mtd/code/factory_setting/machineinfo.ini", info);
    std::list<ModuleConfigure> modules;
    ModuleConfigureParser::parse("/hd1/moduleConfig/moduleConfig.xml", info.getHardwareModel(), info.getHardwareCode(),
                                 modules);
    if (!modules.empty()) m_objModule = modules.front();
}

BenchDevice::~BenchDevice() {
    host::resetSimulation();
    host::setTraceEnabled(true);
    removeTree();
}

void BenchDevice::removeTree() {
    if (m_strRoot.empty()) return;
    std::error_code ec;
    fs::remove_all(m_strRoot, ec);
    m_strRoot.clear();
}

std::string BenchDevice::readDeviceFile(const std::string& devicePath) const {
    std::ifstream in(host::hostPath(devicePath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void startController(ISensorController& controller, const BenchDevice& device) {
    controller.setChannelID(1);
    controller.setVideoStreamModule(&device.video());
    controller.init(device.moduleConfigure());
}

}  // namespace bench
