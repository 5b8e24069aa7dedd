// Device trees on the host: the camera's directories and fresh temporary directories.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "HostControls.h"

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
    // The root itself, with its parents when it has none yet.
    if (mkdir(root.c_str(), 0755) != 0 && errno == ENOENT) {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (ec) {
            error = "cannot create " + root + ": " + ec.message();
            return false;
        }
    }
    // Each directory on the way once, with plain mkdir calls: a tool makes a
    // tree for every check it runs.
    std::vector<std::string> made;
    for (const std::string& dir : cameraDirectories()) {
        for (size_t end = dir.find('/');; end = dir.find('/', end + 1)) {
            const std::string part = dir.substr(0, end);
            if (std::find(made.begin(), made.end(), part) == made.end()) {
                std::string path = root;
                path.append("/").append(part);
                struct stat info;
                if (mkdir(path.c_str(), 0755) != 0 &&
                    (errno != EEXIST || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
                    error = "cannot create " + dir + ": " + strerror(errno == EEXIST ? ENOTDIR : errno);
                    return false;
                }
                made.push_back(part);
            }
            if (end == std::string::npos) break;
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
