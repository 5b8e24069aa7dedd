// Working copies of device trees, where a tree keeps its files, and small views of device files.
#include "DeviceTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "BoundedFile.h"
#include "HostControls.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"

namespace fs = std::filesystem;

namespace devicetree {

const char* const kMachineInfoFile = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const char* const kModuleConfigFile = "/hd1/moduleConfig/moduleConfig.xml";
const char* const kDebugSignFile = "/mnt/mtd/sign/Debug.sign";
const char* const kSchemeDir = "/mnt/mtd/code/config_file";
const char* const kModelNames[2] = {"sensor_model.xml", "sensor-model.xml"};

std::string defaultSampleTree(const std::string& p_strBuildDir, const std::string& p_strSourceSample,
                              const std::string& p_strInstalledSample) {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    const fs::path dir = program.parent_path();
    if (fs::equivalent(dir, p_strBuildDir, ec)) return p_strSourceSample;
    return (dir / p_strInstalledSample).lexically_normal().string();
}

std::string makeWorkingCopy(const std::string& p_strSample, const std::string& p_strPrefix, std::string& p_strError) {
    std::error_code ec;
    if (!p_strSample.empty() && !fs::is_directory(p_strSample, ec)) {
        p_strError = "device tree not found: " + p_strSample;
        return "";
    }
    std::string dir = host::makeTempDirectory(p_strPrefix, p_strError);
    if (dir.empty()) return "";
    if (!p_strSample.empty()) fs::copy(p_strSample, dir, fs::copy_options::recursive, ec);
    if (ec) {
        p_strError = "cannot copy " + p_strSample + ": " + ec.message();
        fs::remove_all(dir, ec);
        return "";
    }
    // The camera's directories that the sample lacks (the host platform never creates them).
    if (!host::makeCameraDirectories(dir, p_strError)) {
        fs::remove_all(dir, ec);
        return "";
    }
    return dir;
}

void removeWorkingCopy(const std::string& p_strDir) {
    if (p_strDir.empty()) return;
    std::error_code ec;
    fs::remove_all(p_strDir, ec);
}

std::string findSensorModel(const std::string& p_strTreeDir) {
    for (const char* name : kModelNames) {
        std::string path = p_strTreeDir + "/" + name;
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) return path;
    }
    return "";
}

bool machineModules(MachineInfo& p_objInfo, std::list<ModuleConfigure>& p_listModules) {
    bool bParsed = SystemInfoParser::parseMachineInfo(kMachineInfoFile, p_objInfo);
    ModuleConfigureParser::parse(kModuleConfigFile, p_objInfo.getHardwareModel(), p_objInfo.getHardwareCode(),
                                 p_listModules);
    return bParsed;
}

const size_t kMaxDeviceFileBytes = 16u << 20;

bool readDeviceBytes(const std::string& p_strDevicePath, std::vector<uint8_t>& p_vecBytes, std::string& p_strError) {
    std::string bytes, why;
    if (!host::readRegularFile(host::hostPath(p_strDevicePath), kMaxDeviceFileBytes, bytes, why)) {
        p_strError = p_strDevicePath + ": " + why;  // the device path the user gave, not the host path
        p_vecBytes.clear();
        return false;
    }
    p_vecBytes.assign(bytes.begin(), bytes.end());
    return true;
}

bool writeDeviceText(const std::string& p_strDevicePath, const std::string& p_strText) {
    std::ofstream out(host::hostPath(p_strDevicePath), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << p_strText;
    return static_cast<bool>(out);
}

bool removeDeviceFile(const std::string& p_strDevicePath) {
    std::error_code ec;
    fs::remove(host::hostPath(p_strDevicePath), ec);
    return !ec;
}

bool listDeviceDir(const std::string& p_strDeviceDir, std::vector<std::string>& p_vecLines) {
    std::error_code ec;
    fs::directory_iterator it(host::hostPath(p_strDeviceDir), ec);
    if (ec) return false;
    std::vector<std::pair<std::string, uintmax_t>> entries;
    for (const fs::directory_entry& entry : it) {
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(ec) || name[0] == '.') continue;
        entries.emplace_back(name, entry.file_size(ec));
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) p_vecLines.push_back(e.first + " " + std::to_string(e.second));
    return true;
}

std::vector<std::string> hexLines(const std::vector<uint8_t>& p_vecBytes, size_t p_nMax) {
    std::vector<std::string> lines;
    size_t n = p_vecBytes.size() < p_nMax ? p_vecBytes.size() : p_nMax;
    for (size_t offset = 0; offset < n; offset += 16) {
        char head[32];
        snprintf(head, sizeof head, "%08zx ", offset);
        std::string line = head;
        for (size_t i = offset; i < offset + 16 && i < n; ++i) {
            char byte[8];
            snprintf(byte, sizeof byte, " %02x", p_vecBytes[i]);
            line += byte;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace devicetree
