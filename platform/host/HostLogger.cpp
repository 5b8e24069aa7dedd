// Host ZTLogger: appends "tag text" lines to a log file under the device root, bounded by rotation.
#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "HostInternal.h"
#include "ZTLogger.h"

namespace {

// Serialises all log writes of the process (several loggers may share a file).
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}

long fileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// file -> file.1 -> ... -> file.(maxFiles-1); the oldest is dropped, so maxFiles files remain in all.
void rotate(const std::string& path, int maxFiles) {
    if (maxFiles <= 1) {
        std::remove(path.c_str());
        return;
    }
    std::remove((path + "." + std::to_string(maxFiles - 1)).c_str());
    for (int i = maxFiles - 2; i >= 1; --i)
        std::rename((path + "." + std::to_string(i)).c_str(), (path + "." + std::to_string(i + 1)).c_str());
    std::rename(path.c_str(), (path + ".1").c_str());
}

}  // namespace

ZTLogger::ZTLogger() : m_nMaxSize(0), m_nMaxFiles(1) {}

ZTLogger::~ZTLogger() {}

// Stores the log's device path, the size at which it rotates and the number of files kept.
bool ZTLogger::init(const char* path, int maxSize, int maxFiles) {
    if (path == nullptr || *path == '\0') return false;
    std::lock_guard<std::mutex> lock(logMutex());
    m_strPath = path;
    m_nMaxSize = maxSize;
    m_nMaxFiles = maxFiles < 1 ? 1 : maxFiles;
    return true;
}

// Appends "<tag> <text>" (a "\n" added when the text has none at its end).
// When the entry would take the file past maxSize, the files rotate first;
// an entry longer than maxSize is cut to maxSize bytes. Returns false (writes
// nothing) when not initialised, the directory is missing or an open fault applies.
bool ZTLogger::writeLog(const char* tag, const char* text) {
    std::lock_guard<std::mutex> lock(logMutex());
    if (m_strPath.empty()) return false;
    {
        std::lock_guard<std::mutex> state(host::detail::stateMutex());
        if (host::detail::openFailsLocked(m_strPath)) return false;
    }
    std::string entry = std::string(tag ? tag : "") + " " + (text ? text : "");
    if (entry.empty() || entry.back() != '\n') entry.push_back('\n');
    std::string path = host::hostPath(m_strPath);
    std::string dir = path.substr(0, path.find_last_of('/') + 1);
    struct stat st;
    if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return false;
    if (m_nMaxSize > 0) {
        if (entry.size() > static_cast<size_t>(m_nMaxSize)) entry.resize(static_cast<size_t>(m_nMaxSize));
        long size = fileSize(path);
        if (size > 0 && size + static_cast<long>(entry.size()) > m_nMaxSize) rotate(path, m_nMaxFiles);
    }
    FILE* f = fopen(path.c_str(), "ab");
    if (f == nullptr) return false;
    bool ok = fwrite(entry.data(), 1, entry.size(), f) == entry.size();
    fclose(f);
    return ok;
}
