// Host ZTFile: stdio files under the device root, with the injected file faults.
#include <sys/stat.h>

#include <map>

#include "HostInternal.h"
#include "ZTFile.h"

namespace {

// Bytes written so far by each open file object that has a write limit.
std::map<const ZTFile*, uint64_t>& writtenBytes() {
    static std::map<const ZTFile*, uint64_t> m;
    return m;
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
// object's writes after N bytes in all.
int ZTFile::write(char* data, uint32_t size) {
    if (m_pFile == nullptr || (data == nullptr && size != 0)) return -1;
    uint64_t allowed = size;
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
    }
    if (allowed == 0) return 0;
    return static_cast<int>(fwrite(data, 1, static_cast<size_t>(allowed), m_pFile));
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

// Whether the device path names an existing file or directory under the device root.
bool ZTFile::isExist(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    struct stat st;
    return ::stat(host::hostPath(name).c_str(), &st) == 0;
}

namespace host {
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
