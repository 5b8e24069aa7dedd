// Device build of the library's file-system operations: libc and POSIX calls on
// the device paths as they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/SensorFsOps.h"

namespace SensorFsOps {

bool exists(const char* p_szPath) {
    if (p_szPath == nullptr || *p_szPath == '\0') return false;
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as missing, as does a path that
    // cannot be examined.
    return ::stat(p_szPath, &st) == 0;
}

bool flush(FILE* p_pHandle) {
    if (p_pHandle == nullptr) return false;
    if (fflush(p_pHandle) != 0) return false;
    // fsync covers only what the kernel already holds, so bytes left in the stdio buffer would be
    // missed without the fflush before it.
    return fsync(fileno(p_pHandle)) == 0;
}

bool rename(const char* p_szFrom, const char* p_szTo) {
    if (p_szFrom == nullptr || p_szTo == nullptr || *p_szFrom == '\0' || *p_szTo == '\0') return false;
    // Without the leading :: this would call itself.
    return ::rename(p_szFrom, p_szTo) == 0;
}

bool syncDir(const char* p_szDir) {
    if (p_szDir == nullptr || *p_szDir == '\0') return false;
    int fd = ::open(p_szDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool bSynced = fsync(fd) == 0;
    ::close(fd);
    return bSynced;
}

bool remove(const char* p_szPath) {
    if (p_szPath == nullptr || *p_szPath == '\0') return false;
    // errno is read only after unlink has failed, as a success may leave an older value there.
    return ::unlink(p_szPath) == 0 || errno == ENOENT;
}

}  // namespace SensorFsOps
