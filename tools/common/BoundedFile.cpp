// Bounded reading of regular files for the tools.
#include "BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace boundedfile {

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

bool fail(const std::string& p_strPath, const std::string& p_strWhy, std::string& p_strBytes, std::string& p_strError) {
    p_strBytes.clear();
    p_strError = p_strPath + ": " + p_strWhy;
    return false;
}

}  // namespace

bool readRegularFile(const std::string& p_strPath, size_t p_nLimit, std::string& p_strBytes, std::string& p_strError) {
    // O_NONBLOCK: opening a FIFO nobody writes to returns at once instead of waiting.
    FileDescriptor fd(open(p_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        return fail(p_strPath, strerror(errno), p_strBytes, p_strError);
    }
    struct stat info;
    if (fstat(fd.get(), &info) != 0) {
        return fail(p_strPath, strerror(errno), p_strBytes, p_strError);
    }
    if (!S_ISREG(info.st_mode)) {
        return fail(p_strPath, "not a regular file", p_strBytes, p_strError);
    }
    const unsigned long long size = static_cast<unsigned long long>(info.st_size);
    if (size > p_nLimit) {
        return fail(p_strPath,
                    std::to_string(size) + " bytes, more than the " + std::to_string(p_nLimit) + " a file may hold",
                    p_strBytes, p_strError);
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
            return fail(p_strPath, strerror(errno), p_strBytes, p_strError);
        }
        if (got == 0) break;
        if (target == &extra) {
            return fail(p_strPath, "grew past " + std::to_string(p_strBytes.size()) + " bytes while read", p_strBytes,
                        p_strError);
        }
        done += static_cast<size_t>(got);
    }
    p_strBytes.resize(done);
    p_strError.clear();
    return true;
}

}  // namespace boundedfile
