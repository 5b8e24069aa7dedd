// Device trees on the host: the camera's directories and fresh temporary directories.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "HostControls.h"

namespace fs = std::filesystem;

namespace host {

const std::vector<std::string>& cameraDirectories() {
    static const std::vector<std::string> s_vecDirs = {
        "mnt/mtd/code/config_file",
        "mnt/mtd/code/factory_setting",
        "mnt/mtd/sign",
        "mnt/mtd/log",
        "hd1/moduleConfig/sensorConfig/style",
        "hd1/moduleConfig/sensorConfig/styleDiversity",
        "tmp",
    };
    return s_vecDirs;
}

bool makeCameraDirectories(const std::string& root, std::string& error) {
    for (const std::string& dir : cameraDirectories()) {
        std::error_code ec;
        fs::create_directories(fs::path(root) / dir, ec);
        if (ec) {
            error = "cannot create " + dir + ": " + ec.message();
            return false;
        }
    }
    return true;
}

std::string makeTempDirectory(const std::string& prefix, std::string& error) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        error = "cannot create a temporary directory from " + pattern;
        return "";
    }
    return buffer.data();
}

}  // namespace host
