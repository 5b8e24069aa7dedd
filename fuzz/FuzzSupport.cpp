// Shared set-up of the fuzz targets: a private device root and input helpers.
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::string error;
    g_strRoot = host::makeTempDirectory("sensorfuzz", error);
    if (g_strRoot.empty() || !host::makeCameraDirectories(g_strRoot, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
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

GuardedText::GuardedText(const std::string& text) {
    const size_t nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t nText = text.size() + 1;
    const size_t nPages = (nText + nPage - 1) / nPage;
    m_nMapSize = (nPages + 1) * nPage;
    void* pMap = mmap(nullptr, m_nMapSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMap == MAP_FAILED) {
        perror("mmap");
        abort();
    }
    m_pMap = static_cast<char*>(pMap);
    if (mprotect(m_pMap + nPages * nPage, nPage, PROT_NONE) != 0) {
        perror("mprotect");
        abort();
    }
    m_pText = m_pMap + nPages * nPage - nText;
    memcpy(m_pText, text.c_str(), nText);
}

GuardedText::~GuardedText() { munmap(m_pMap, m_nMapSize); }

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
