// The library's own files, written and read by the tests independently of it.
#include "DeviceFiles.h"

#include <gtest/gtest.h>

#include "DeviceRoot.h"
#include "Records.h"

namespace testsupport {

// Writes and reads back the files a test places in the device root, and builds a style document
// and a module configuration in memory. Scheme files go through schemeFilePath for both writing
// and reading, so the same scheme and camera reach the same file.
const char kVersionFile[] = "/mnt/mtd/code/config_file/snsversion.cfg";
const char kMachineInfoFile[] = "/mnt/mtd/code/factory_setting/machineinfo.ini";

std::string schemeFilePath(int scheme, int camera) {
    // Only camera 2 selects the thermal name: scheme 1 gives sensor-thermal1.cfg there and
    // sensor1.cfg for any other camera value.
    return std::string(camera == 2 ? "/mnt/mtd/code/config_file/sensor-thermal" : "/mnt/mtd/code/config_file/sensor") +
           std::to_string(scheme) + ".cfg";
}

void writeRecordsFile(const std::string& devicePath, const std::vector<KeyVal>& records) {
    std::vector<uint8_t> bytes = schemeFileBytes(records);
    writeDeviceFile(devicePath, std::string(bytes.begin(), bytes.end()));
}

void writeSchemeFile(int scheme, const std::vector<KeyVal>& records, int camera) {
    writeRecordsFile(schemeFilePath(scheme, camera), records);
}

std::vector<KeyVal> readSchemeFile(int scheme, int camera) {
    return recordsOfBytes(readDeviceBytes(schemeFilePath(scheme, camera)));
}

int32_t schemeFileValue(int scheme, uint32_t key, int camera) {
    // The first record wins when a key occurs twice. An absent key fails the test without stopping
    // it, and the caller goes on with 0.
    for (const KeyVal& record : readSchemeFile(scheme, camera))
        if (record.key == key) return record.value;
    ADD_FAILURE() << "key " << key << " not in " << schemeFilePath(scheme, camera);
    return 0;
}

void writeVersionFile(uint32_t version) {
    std::string bytes;
    // Least significant byte first, whatever the host's byte order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(version >> (8 * b)));
    writeDeviceFile(kVersionFile, bytes);
}

void writeMachineInfo(int deviceType, const std::string& model, const std::string& code) {
    writeDeviceFile(kMachineInfoFile, "[machine]\ndeviceType=" + std::to_string(deviceType) +
                                          "\nhardwareModel=" + model + "\nhardwareCode=" + code + "\n");
}

std::string styleDocumentOf(const std::vector<KeyVal>& settings) {
    std::string xml = "<style>\n  <tab key=\"scheme\">\n";
    for (size_t i = 0; i < settings.size(); ++i) {
        // The first five settings fill the scheme tab, which fits lists ordered like
        // factoryList(), where keys 8000 to 8004 lead. With five or fewer, no image tab is
        // written.
        if (i == 5) xml += "  </tab>\n  <tab key=\"image\">\n";
        xml += "    <item id=\"" + std::to_string(settings[i].key) + "\" value=\"" + std::to_string(settings[i].value) +
               "\"/>\n";
    }
    return xml + "  </tab>\n</style>\n";
}

ModuleConfigure moduleConfigWithSchemes(int schemeSum) {
    ModuleConfigure cfg;
    cfg.setModuleId(3);
    cfg.setParameters("app");
    cfg.setDetail("(max_scheme=" + std::to_string(schemeSum) + ")");
    return cfg;
}

}  // namespace testsupport
