// Bounded reading of regular files: the host platform's model reader and the tools share it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "HostControls.h"

namespace host {

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int p_nFd) : m_nFd(p_nFd) {}
    ~FileDescriptor() {
        if (m_nFd >= 0) close(m_nFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_nFd; }

private:
    int m_nFd;
};

bool fail(const std::string& p_strReason, std::string& p_strBytes, std::string& p_strWhy) {
    p_strBytes.clear();
    p_strWhy = p_strReason;
    return false;
}

}  // namespace

bool readRegularFile(const std::string& p_strPath, size_t p_nLimit, std::string& p_strBytes, std::string& p_strWhy,
                     const char* p_szWhat) {
    // O_NONBLOCK: opening a FIFO nobody writes to returns at once instead of waiting.
    FileDescriptor fd(open(p_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        return fail(strerror(errno), p_strBytes, p_strWhy);
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) {
        return fail(strerror(errno), p_strBytes, p_strWhy);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail("not a regular file", p_strBytes, p_strWhy);
    }
    const unsigned long long size = static_cast<unsigned long long>(info.st_size);
    if (size > p_nLimit) {
        return fail(
            std::to_string(size) + " bytes, more than the " + std::to_string(p_nLimit) + " " + p_szWhat + " may hold",
            p_strBytes, p_strWhy);
    }
    p_strBytes.assign(static_cast<size_t>(size), '\0');
    size_t done = 0;
    // Read one byte past the size seen: a file that grew meanwhile is still held to the limit.
    char extra = 0;
    while (true) {
        char* target = done < p_strBytes.size() ? &p_strBytes[done] : &extra;
        const size_t want = done < p_strBytes.size() ? p_strBytes.size() - done : 1;
        const ssize_t got = read(fd.get(), target, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(strerror(errno), p_strBytes, p_strWhy);
        }
        if (got == 0) break;
        if (target == &extra) {
            return fail("grew past " + std::to_string(p_strBytes.size()) + " bytes while read", p_strBytes, p_strWhy);
        }
        done += static_cast<size_t>(got);
    }
    p_strBytes.resize(done);
    p_strWhy.clear();
    return true;
}

}  // namespace host
