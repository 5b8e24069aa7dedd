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
// The directory in memory that the root's most written directories link to.
std::string g_strMemory;

const char kMemoryBase[] = "/dev/shm";

void removeRoot() {
    std::error_code ec;
    if (!g_strRoot.empty()) fs::remove_all(g_strRoot, ec);
    if (!g_strMemory.empty()) fs::remove_all(g_strMemory, ec);
}

// A new directory "<base>/sensorfuzz.XXXXXX"; without a base, in the working
// directory and named relative to it.
std::string makeTempDir(const std::string& p_strBase) {
    std::string pattern = (p_strBase.empty() ? "" : p_strBase + "/") + "sensorfuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    return buf.data();
}

std::string envOr(const char* p_szName, const std::string& p_strDefault) {
    const char* szValue = getenv(p_szName);
    return szValue != nullptr && *szValue != '\0' ? szValue : p_strDefault;
}

}  // namespace

void setUpDeviceRoot() {
    if (!g_strRoot.empty()) return;
    // Relative to the working directory unless TMPDIR names a place: every log
    // point looks the debug switch file up under the root, and each directory
    // on the way costs that lookup time.
    g_strRoot = makeTempDir(envOr("TMPDIR", ""));
    std::string error;
    if (!host::makeCameraDirectories(g_strRoot, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        abort();
    }
    // The error log and /tmp (the merge file) are written at every execution:
    // they are links into memory. The rest stays where the root is, as the
    // debug switch file, missing, is looked up at every log point, and a disk
    // file system keeps that answer cached where tmpfs looks it up anew.
    const std::string strMemoryBase =
        envOr("FUZZ_MEMORY_DIR", access(kMemoryBase, W_OK | X_OK) == 0 ? kMemoryBase : "");
    if (!strMemoryBase.empty()) g_strMemory = makeTempDir(strMemoryBase);
    for (const char* dir : {"mnt/mtd/log", "tmp"}) {
        const std::string strPath = g_strRoot + "/" + dir;
        if (g_strMemory.empty()) continue;
        fs::remove(strPath);  // made empty by the camera's directory list
        const std::string strTarget = g_strMemory + "/" + fs::path(dir).filename().string();
        fs::create_directories(strTarget);
        fs::create_directory_symlink(strTarget, strPath);
    }
    host::setDeviceRoot(g_strRoot);
    host::resetSimulation();
    host::setWaitScale(0);
    atexit(removeRoot);
}

const std::string& memoryDir() { return g_strMemory; }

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

namespace {

// The mapping that holds the guarded text, kept from one input to the next and
// grown for a longer text; its last page is inaccessible. (Mapping and
// protecting anew for every input cost three system calls and two page faults
// an execution.)
struct GuardArea {
    char* map = nullptr;
    size_t size = 0;  // bytes mapped, the inaccessible page included
    bool inUse = false;
};

GuardArea g_guard;

}  // namespace

GuardedText::GuardedText(const std::string& text) {
    if (g_guard.inUse) {
        fprintf(stderr, "GuardedText: only one guarded text at a time\n");
        abort();
    }
    const size_t nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t nText = text.size() + 1;
    const size_t nNeeded = ((nText + nPage - 1) / nPage + 1) * nPage;
    if (g_guard.size < nNeeded) {
        if (g_guard.map != nullptr) munmap(g_guard.map, g_guard.size);
        void* pMap = mmap(nullptr, nNeeded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pMap == MAP_FAILED) {
            perror("mmap");
            abort();
        }
        g_guard.map = static_cast<char*>(pMap);
        g_guard.size = nNeeded;
        if (mprotect(g_guard.map + nNeeded - nPage, nPage, PROT_NONE) != 0) {
            perror("mprotect");
            abort();
        }
    }
    g_guard.inUse = true;
    m_pText = g_guard.map + g_guard.size - nPage - nText;
    memcpy(m_pText, text.c_str(), nText);
}

GuardedText::~GuardedText() { g_guard.inUse = false; }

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
