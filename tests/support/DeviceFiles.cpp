// Test helpers that build scheme file images and small style documents.
#include "DeviceFiles.h"

namespace testsupport {

std::vector<uint8_t> schemeFileBytes(const std::vector<KeyVal>& records) {
    std::vector<uint8_t> out;
    for (const KeyVal& r : records)
        for (uint32_t word : {r.key, static_cast<uint32_t>(r.value)})
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
    return out;
}

std::string schemeFilePath(int scheme, int camera) {
    return std::string(camera == 2 ? "/mnt/mtd/code/config_file/sensor-thermal" : "/mnt/mtd/code/config_file/sensor") +
           std::to_string(scheme) + ".cfg";
}

std::string styleDocumentOf(const std::vector<KeyVal>& settings) {
    std::string xml = "<style>\n  <tab key=\"scheme\">\n";
    for (size_t i = 0; i < settings.size(); ++i) {
        if (i == 5) xml += "  </tab>\n  <tab key=\"image\">\n";
        xml += "    <item id=\"" + std::to_string(settings[i].key) + "\" value=\"" +
               std::to_string(settings[i].value) + "\"/>\n";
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
