// Host ZTLogger: appends "tag text" lines to a log file under the device root, bounded by rotation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The log file written last stays open for appending (under logMutex), so an
// entry costs a size query and a write rather than a lookup of the whole path
// as well. It is opened anew for another path, once the file has been removed
// (no link left), and after a rotation.
struct OpenLog {
    std::string path;
    int fd = -1;
};

OpenLog& openLog() {
    static OpenLog s_log;
    return s_log;
}

void closeOpenLog() {
    OpenLog& log = openLog();
    if (log.fd >= 0) ::close(log.fd);
    log.fd = -1;
    log.path.clear();
}

// A descriptor appending to path, the file created when missing, and the file's
// size; -1 when it cannot be opened (its directory is missing).
int appendDescriptor(const std::string& path, long& size) {
    OpenLog& log = openLog();
    struct stat st;
    if (log.fd >= 0 && log.path == path && ::fstat(log.fd, &st) == 0 && st.st_nlink > 0) {
        size = static_cast<long>(st.st_size);
        return log.fd;
    }
    closeOpenLog();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    size = ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : 0;
    log.fd = fd;
    log.path = path;
    return fd;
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
    long size = 0;
    int fd = appendDescriptor(path, size);
    if (fd < 0) return false;
    if (m_nMaxSize > 0) {
        if (entry.size() > static_cast<size_t>(m_nMaxSize)) entry.resize(static_cast<size_t>(m_nMaxSize));
        if (size > 0 && size + static_cast<long>(entry.size()) > m_nMaxSize) {
            closeOpenLog();
            rotate(path, m_nMaxFiles);
            fd = appendDescriptor(path, size);
            if (fd < 0) return false;
        }
    }
    return ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
}
