// Host ZTFile and the host file-system operations: stdio files under the device
// root, with the injected file faults and write holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>

#include "HostFileOps.h"
#include "HostInternal.h"
#include "ZTFile.h"

namespace {

// Bytes written so far by each open file object that has a write limit.
std::map<const ZTFile*, uint64_t>& writtenBytes() {
    static std::map<const ZTFile*, uint64_t> m;
    return m;
}

// The write hold of the controls; guarded by the state mutex.
struct WriteHold {
    bool active = false;
    std::string path;  // "" holds every path
    uint32_t afterBytes = 0;
    void (*onHeld)() = nullptr;
    int heldWrites = 0;                         // writes blocked right now
    uint64_t generation = 0;                    // advanced by every release
    std::map<const ZTFile*, uint64_t> written;  // bytes each object wrote under the hold
};

WriteHold& writeHold() {
    static WriteHold h;
    return h;
}

std::condition_variable& holdChanged() {
    static std::condition_variable cv;
    return cv;
}

bool holdAppliesLocked(const std::string& devicePath) {
    const WriteHold& h = writeHold();
    return h.active && (h.path.empty() || h.path == devicePath);
}

// Blocks the calling write until the hold is released; onHeld runs first, outside the lock.
void blockWhileHeld() {
    void (*onHeld)() = nullptr;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(host::detail::stateMutex());
        WriteHold& h = writeHold();
        ++h.heldWrites;
        generation = h.generation;
        onHeld = h.onHeld;
    }
    holdChanged().notify_all();
    if (onHeld != nullptr) onHeld();
    std::unique_lock<std::mutex> lock(host::detail::stateMutex());
    holdChanged().wait(lock, [generation] { return writeHold().generation != generation; });
    --writeHold().heldWrites;
}

// stdio mode for a ZTFile mode: read "rb"; write+truncate "wb" ("w+b" with read);
// write alone (or read+write) "r+b", created with "w+b" when missing.
const char* stdioMode(unsigned char mode, bool exists) {
    bool write = (mode & ZTFile::modeWrite) != 0;
    bool read = (mode & ZTFile::modeRead) != 0;
    bool trunc = (mode & ZTFile::modeTruncate) != 0;
    if (!write && !trunc) return "rb";
    if (trunc) return read ? "w+b" : "wb";
    return exists ? "r+b" : "w+b";
}

}  // namespace

ZTFile::ZTFile() : m_pFile(nullptr) {}

ZTFile::~ZTFile() { close(); }

// Opens the device path under the device root; 1 on success, 0 when it fails
// (missing file for reading, missing directory, or an injected open fault).
int ZTFile::open(const char* name, unsigned char mode) {
    close();
    if (name == nullptr || *name == '\0') return 0;
    std::string devicePath(name);
    {
        std::lock_guard<std::mutex> lock(host::detail::stateMutex());
        if (host::detail::openFailsLocked(devicePath)) return 0;
    }
    std::string path = host::hostPath(devicePath);
    struct stat st;
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return 0;
    m_pFile = fopen(path.c_str(), stdioMode(mode, exists));
    if (m_pFile == nullptr) return 0;
    m_strPath = devicePath;
    return 1;
}

int ZTFile::read(char* buffer, uint32_t size) {
    if (m_pFile == nullptr || (buffer == nullptr && size != 0)) return -1;
    if (size == 0) return 0;
    return static_cast<int>(fread(buffer, 1, size, m_pFile));
}

// Writes up to size bytes; disk full transfers 0, a write limit stops the
// object's writes after N bytes in all. A write that reaches a hold's byte count
// transfers up to it, flushes, blocks until the release, then writes the rest.
int ZTFile::write(char* data, uint32_t size) {
    if (m_pFile == nullptr || (data == nullptr && size != 0)) return -1;
    uint64_t allowed = size;
    uint64_t beforeHold = size;
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(host::detail::stateMutex());
        if (host::detail::diskFullLocked()) return 0;
        uint32_t limit = 0;
        if (host::detail::writeLimitLocked(m_strPath, limit)) {
            uint64_t& written = writtenBytes()[this];
            uint64_t left = written >= limit ? 0 : limit - written;
            if (allowed > left) allowed = left;
            written += allowed;
        }
        beforeHold = allowed;
        if (holdAppliesLocked(m_strPath)) {
            WriteHold& h = writeHold();
            uint64_t& written = h.written[this];
            uint64_t left = written >= h.afterBytes ? 0 : h.afterBytes - written;
            if (allowed >= left) {
                hold = true;
                beforeHold = left;
            }
            written += beforeHold;
        }
    }
    size_t nWritten = 0;
    if (beforeHold > 0) nWritten = fwrite(data, 1, static_cast<size_t>(beforeHold), m_pFile);
    if (hold) {
        fflush(m_pFile);
        blockWhileHeld();
        if (nWritten == beforeHold && allowed > beforeHold)
            nWritten += fwrite(data + nWritten, 1, static_cast<size_t>(allowed - beforeHold), m_pFile);
    }
    return static_cast<int>(nWritten);
}

int64_t ZTFile::getLength() {
    if (m_pFile == nullptr) return 0;
    fflush(m_pFile);
    struct stat st;
    if (fstat(fileno(m_pFile), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

void ZTFile::close() {
    if (m_pFile != nullptr) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_strPath.clear();
    std::lock_guard<std::mutex> lock(host::detail::stateMutex());
    writtenBytes().erase(this);
    writeHold().written.erase(this);
}

FILE* ZTFile::getFileHandle() { return m_pFile; }

// Next line of the stream without "\n" and a trailing "\r"; empty at the end (or for a null handle).
std::string ZTFile::ReadOneLine(FILE* handle) {
    std::string line;
    if (handle == nullptr) return line;
    int c;
    while ((c = fgetc(handle)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

namespace host {

// The file-system operations beyond the file object (HostFileOps.h).

bool fileExists(const char* devicePath) {
    if (devicePath == nullptr || *devicePath == '\0') return false;
    // Called at every log point: the path is built on the stack. One that does
    // not fit PATH_MAX could not be found by stat either.
    char path[PATH_MAX];
    if (!detail::hostPathInto(devicePath, path, sizeof path)) return false;
    struct stat st;
    return ::stat(path, &st) == 0;
}

bool fileFlush(FILE* handle) {
    if (handle == nullptr) return false;
    {
        std::lock_guard<std::mutex> lock(detail::stateMutex());
        if (detail::flushFailsLocked()) return false;
    }
    if (fflush(handle) != 0) return false;
    return fsync(fileno(handle)) == 0;
}

bool fileRename(const char* fromDevicePath, const char* toDevicePath) {
    if (fromDevicePath == nullptr || toDevicePath == nullptr || *fromDevicePath == '\0' || *toDevicePath == '\0')
        return false;
    if (fileRenameBlocked(toDevicePath)) return false;
    return ::rename(hostPath(fromDevicePath).c_str(), hostPath(toDevicePath).c_str()) == 0;
}

bool directorySync(const char* deviceDir) {
    if (deviceDir == nullptr || *deviceDir == '\0') return false;
    {
        std::lock_guard<std::mutex> lock(detail::stateMutex());
        if (detail::dirSyncFailsLocked(deviceDir)) return false;
    }
    int fd = ::open(hostPath(deviceDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool bSynced = fsync(fd) == 0;
    ::close(fd);
    return bSynced;
}

bool fileRemove(const char* devicePath) {
    if (devicePath == nullptr || *devicePath == '\0') return false;
    return ::unlink(hostPath(devicePath).c_str()) == 0 || errno == ENOENT;
}

void fileHoldWrites(const std::string& devicePath, uint32_t afterBytes, void (*onHeld)()) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    WriteHold& h = writeHold();
    h.active = true;
    h.path = devicePath;
    h.afterBytes = afterBytes;
    h.onHeld = onHeld;
    h.written.clear();
}

bool fileWaitUntilWriteHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(detail::stateMutex());
    return holdChanged().wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [] { return writeHold().heldWrites > 0; });
}

void fileReleaseWrites() {
    {
        std::lock_guard<std::mutex> lock(detail::stateMutex());
        WriteHold& h = writeHold();
        h.active = false;
        h.onHeld = nullptr;
        h.written.clear();
        ++h.generation;
    }
    holdChanged().notify_all();
}

namespace detail {

bool readDeviceFile(const std::string& devicePath, std::string& content) {
    ZTFile file;
    if (!file.open(devicePath.c_str(), ZTFile::modeRead)) return false;
    content.clear();
    char buffer[4096];
    int n;
    while ((n = file.read(buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
    return n == 0;
}

}  // namespace detail
}  // namespace host
