// Shared set-up of the fuzz targets: a private device root and input helpers.
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "HostControls.h"

namespace fs = std::filesystem;

namespace fuzzsupport {

namespace {

std::string g_strRoot;

void removeRoot() {
    if (g_strRoot.empty()) return;
    std::error_code ec;
    fs::remove_all(g_strRoot, ec);
}

}  // namespace

void setUpDeviceRoot() {
    if (!g_strRoot.empty()) return;
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sensorfuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    g_strRoot = buf.data();
    for (const char* dir : {"mnt/mtd/code/config_file", "mnt/mtd/code/factory_setting", "mnt/mtd/sign", "mnt/mtd/log",
                            "hd1/moduleConfig/sensorConfig/style", "hd1/moduleConfig/sensorConfig/styleDiversity",
                            "tmp"}) {
        fs::create_directories(g_strRoot + "/" + dir);
    }
    host::setDeviceRoot(g_strRoot);
    host::resetSimulation();
    host::setWaitScale(0);
    atexit(removeRoot);
}

std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t maxParts) {
    std::vector<std::string> parts;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    while (parts.size() + 1 < maxParts) {
        size_t end = start;
        while (end < size && text[end] != '\0') ++end;
        if (end >= size) break;
        parts.emplace_back(text + start, end - start);
        start = end + 1;
    }
    parts.emplace_back(text + (start < size ? start : size), start < size ? size - start : 0);
    while (parts.size() < maxParts) parts.emplace_back();
    return parts;
}

void writeDeviceFile(const std::string& devicePath, const std::string& content) {
    std::ofstream out(host::hostPath(devicePath), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void removeDeviceFile(const std::string& devicePath) {
    std::error_code ec;
    fs::remove(host::hostPath(devicePath), ec);
}

void propertyFailed(const char* file, int line, const char* condition) {
    fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
    fflush(stderr);
    abort();
}

}  // namespace fuzzsupport
