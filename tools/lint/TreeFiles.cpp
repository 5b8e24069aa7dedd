// Reading the files of a device tree that the rules check, and the private
// device root they are read from by the library.
#include "TreeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "BoundedFile.h"
#include "HostControls.h"

namespace fs = std::filesystem;

namespace sensorlint {

const size_t kMaxXmlFileBytes = size_t{1024} * 1024;
const size_t kMaxMachineInfoFileBytes = size_t{64} * 1024;
const size_t kMaxSchemeFileBytes = size_t{64} * 1024;
const size_t kMaxVersionFileBytes = size_t{4} * 1024;

namespace {

TreeFile refused(const std::string& p_strReason) {
    TreeFile file;
    file.state = TreeFile::State::Refused;
    file.reason = p_strReason;
    return file;
}

// What a file that is not a regular one is.
const char* kindOf(mode_t p_nMode) {
    if (S_ISDIR(p_nMode)) return "a directory";
    if (S_ISFIFO(p_nMode)) return "a FIFO";
    if (S_ISCHR(p_nMode)) return "a character device";
    if (S_ISBLK(p_nMode)) return "a block device";
    if (S_ISSOCK(p_nMode)) return "a socket";
    return "not a regular file";
}

// Reads the regular file at p_strPath (no symbolic link left in it) into a TreeFile.
TreeFile readResolved(const std::string& p_strPath, size_t p_nLimit) {
    struct stat info;
    if (stat(p_strPath.c_str(), &info) != 0) return refused(strerror(errno));
    if (!S_ISREG(info.st_mode)) return refused(std::string(kindOf(info.st_mode)) + ", not a regular file: not read");
    TreeFile file;
    std::string error;
    if (!boundedfile::readRegularFile(p_strPath, p_nLimit, file.bytes, error)) {
        // The reader names the file first; the finding names it already.
        const std::string prefix = p_strPath + ": ";
        if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
        return refused(error + ": not read");
    }
    file.state = TreeFile::State::Read;
    return file;
}

// ---- Clean-up on a termination signal ---------------------------------------------

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const size_t kCleanupSignalCount = sizeof kCleanupSignals / sizeof kCleanupSignals[0];
// Deeper than any directory of a private root.
const int kMaxRemoveDepth = 16;

char g_szArmedRoot[PATH_MAX];
volatile sig_atomic_t g_bArmed = 0;  // the root is there to be removed
bool g_bInstalled = false;           // the handlers are in place (changed by the owning thread only)
struct sigaction g_aSavedActions[kCleanupSignalCount];

// Removes what a directory holds, with async-signal-safe calls only. A
// directory listed in more than one read is read again from the start until
// a pass removes nothing, as removing while reading may skip entries.
void removeEntries(int p_nDirFd, int p_nDepth) {
    if (p_nDepth > kMaxRemoveDepth) return;
    alignas(struct dirent64) char buffer[2048];
    for (bool bAgain = true; bAgain;) {
        bool bRemoved = false;
        int nReads = 0;
        for (;;) {
            const ssize_t nRead = getdents64(p_nDirFd, buffer, sizeof buffer);
            if (nRead <= 0) break;
            ++nReads;
            for (ssize_t nOffset = 0; nOffset < nRead;) {
                const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + nOffset);
                nOffset += entry->d_reclen;
                const char* name = entry->d_name;
                if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
                if (entry->d_type != DT_DIR && unlinkat(p_nDirFd, name, 0) == 0) {
                    bRemoved = true;
                    continue;
                }
                const int nSub = openat(p_nDirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (nSub < 0) continue;
                removeEntries(nSub, p_nDepth + 1);
                close(nSub);
                if (unlinkat(p_nDirFd, name, AT_REMOVEDIR) == 0) bRemoved = true;
            }
        }
        bAgain = bRemoved && nReads > 1 && lseek(p_nDirFd, 0, SEEK_SET) == 0;
    }
}

// Removes a directory with all it holds (async-signal-safe).
void removeDirectory(const char* p_szDir) {
    const int nFd = open(p_szDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (nFd >= 0) {
        removeEntries(nFd, 0);
        close(nFd);
    }
    rmdir(p_szDir);
}

void onTerminationSignal(int p_nSignal) {
    const int nSavedErrno = errno;
    if (g_bArmed) {
        g_bArmed = 0;
        removeDirectory(g_szArmedRoot);
    }
    // The signal takes the course it had without us once this handler returns.
    for (size_t i = 0; i < kCleanupSignalCount; ++i)
        if (kCleanupSignals[i] == p_nSignal) sigaction(p_nSignal, &g_aSavedActions[i], nullptr);
    raise(p_nSignal);
    errno = nSavedErrno;
}

void armCleanup(const std::string& p_strDir) {
    if (p_strDir.size() >= sizeof g_szArmedRoot) return;  // not reached: mkdtemp paths are short
    memcpy(g_szArmedRoot, p_strDir.c_str(), p_strDir.size() + 1);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (int nSignal : kCleanupSignals) sigaddset(&action.sa_mask, nSignal);
    g_bArmed = 1;
    for (size_t i = 0; i < kCleanupSignalCount; ++i) {
        sigaction(kCleanupSignals[i], &action, &g_aSavedActions[i]);
        // A signal the process ignores (nohup's SIGHUP) stays ignored: it ends nothing.
        if ((g_aSavedActions[i].sa_flags & SA_SIGINFO) == 0 && g_aSavedActions[i].sa_handler == SIG_IGN)
            sigaction(kCleanupSignals[i], &g_aSavedActions[i], nullptr);
    }
    g_bInstalled = true;
}

void disarmCleanup() {
    g_bArmed = 0;
    if (!g_bInstalled) return;
    g_bInstalled = false;
    for (size_t i = 0; i < kCleanupSignalCount; ++i) sigaction(kCleanupSignals[i], &g_aSavedActions[i], nullptr);
}

// Holds the clean-up signals back for its life: a root is made and recorded,
// or removed and forgotten, as one step. A signal that came meanwhile takes
// its course when the object goes.
class CleanupSignalsHeld {
public:
    CleanupSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int nSignal : kCleanupSignals) sigaddset(&held, nSignal);
        pthread_sigmask(SIG_BLOCK, &held, &m_stSaved);
    }
    ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_stSaved, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
    CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
    sigset_t m_stSaved;
};

// The names in an open directory, but "." and "..". Read with getdents64, as
// removeEntries reads: readdir of a 32-bit program fails on the 64-bit
// offsets of some file systems (ext4 under user-mode emulation among them).
std::vector<std::string> directoryNames(int p_nDirFd) {
    std::vector<std::string> names;
    alignas(struct dirent64) char buffer[4096];
    for (;;) {
        const ssize_t nRead = getdents64(p_nDirFd, buffer, sizeof buffer);
        if (nRead <= 0) break;
        for (ssize_t nOffset = 0; nOffset < nRead;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + nOffset);
            nOffset += entry->d_reclen;
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        }
    }
    return names;
}

// ---- Roots of runs that died (SIGKILL, a power cut) ----------------------------

// How long a root nobody holds may be in the making by a process of its number.
const time_t kRootInTheMakingSeconds = 60;

// The number of the process that made the root "PREFIX.PID.XXXXXX" (another
// process than this one); 0 for any other name.
pid_t rootMaker(const char* p_szName, const std::string& p_strPrefix) {
    if (strncmp(p_szName, p_strPrefix.c_str(), p_strPrefix.size()) != 0 || p_szName[p_strPrefix.size()] != '.')
        return 0;
    const char* p = p_szName + p_strPrefix.size() + 1;
    if (*p < '0' || *p > '9') return 0;
    char* end = nullptr;
    const unsigned long long nPid = strtoull(p, &end, 10);
    if (*end != '.' || strlen(end + 1) != 6 || nPid == 0 || nPid > INT_MAX) return 0;
    const pid_t nMaker = static_cast<pid_t>(nPid);
    return nMaker == getpid() ? 0 : nMaker;
}

// Removes the roots that runs which died left in p_strBase: directories (no
// symbolic links) named PREFIX.PID.XXXXXX, owned by this user, whose lock no
// process holds (a run holds its root's lock for its life; the lock goes with
// the process, whatever ends it) and whose maker is gone, or which were last
// changed long ago (the number was given again). Nothing else there is touched.
void sweepDeadRoots(const std::string& p_strBase, const std::string& p_strPrefix) {
    const int nBase = ::open(p_strBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nBase < 0) return;
    std::vector<std::pair<std::string, pid_t>> candidates;
    for (const std::string& name : directoryNames(nBase)) {
        const pid_t nMaker = rootMaker(name.c_str(), p_strPrefix);
        if (nMaker != 0) candidates.push_back({name, nMaker});
    }
    const time_t nNow = time(nullptr);
    for (const auto& candidate : candidates) {
        const std::string& name = candidate.first;
        struct stat info;
        if (fstatat(nBase, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != geteuid())
            continue;
        const int nRoot = openat(nBase, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nRoot < 0) continue;
        struct stat opened;
        // The directory looked at is the one opened, and no run holds it.
        const bool bSame = fstat(nRoot, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
        const bool bGone = kill(candidate.second, 0) != 0 && errno == ESRCH;
        const bool bOld = nNow - opened.st_mtime > kRootInTheMakingSeconds;
        if (bSame && (bGone || bOld) && flock(nRoot, LOCK_EX | LOCK_NB) == 0) {
            removeEntries(nRoot, 0);
            unlinkat(nBase, name.c_str(), AT_REMOVEDIR);
        }
        close(nRoot);
    }
    close(nBase);
}

}  // namespace

bool TreeReader::open(const std::string& p_strTree, std::string& p_strError) {
    std::error_code ec;
    if (!fs::is_directory(p_strTree, ec)) {
        p_strError = "device tree not found: " + p_strTree;
        return false;
    }
    char resolved[PATH_MAX];
    if (realpath(p_strTree.c_str(), resolved) == nullptr) {
        p_strError = p_strTree + ": " + strerror(errno);
        return false;
    }
    m_strTree = p_strTree;
    m_strCanonical = resolved;
    if (m_nTreeFd >= 0) close(m_nTreeFd);
    m_nTreeFd = ::open(resolved, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return true;
}

TreeReader::~TreeReader() {
    if (m_nTreeFd >= 0) close(m_nTreeFd);
}

// The common case in one call: the device path leads, beneath the tree and
// through no symbolic link, to something there (true), or to nothing there
// (false, p_bAbsent set). Any other answer, a link on the way above all, is
// left to the full resolution (false, p_bAbsent clear).
bool TreeReader::plainlyWithin(const std::string& p_strDevicePath, bool& p_bAbsent) const {
    p_bAbsent = false;
#ifdef SYS_openat2
    if (m_nTreeFd < 0 || p_strDevicePath.size() < 2 || p_strDevicePath[0] != '/') return false;
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    const long nFd = syscall(SYS_openat2, m_nTreeFd, p_strDevicePath.c_str() + 1, &how, sizeof how);
    if (nFd >= 0) {
        close(static_cast<int>(nFd));
        return true;
    }
    // Met before any link: a missing name, or a file where a directory should be.
    p_bAbsent = errno == ENOENT || errno == ENOTDIR;
#endif
    return false;
}

TreeFile TreeReader::read(const std::string& p_strDevicePath, size_t p_nLimit) const {
    bool bAbsent = false;
    if (plainlyWithin(p_strDevicePath, bAbsent))
        return readResolved((m_strCanonical == "/" ? "" : m_strCanonical) + p_strDevicePath, p_nLimit);
    if (bAbsent) return TreeFile();
    const std::string path = m_strTree + p_strDevicePath;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        const int nError = errno;
        struct stat info;
        if (nError == ELOOP) return refused("a loop of symbolic links: not read");
        if (nError != ENOENT && nError != ENOTDIR) return refused(strerror(nError));
        if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
            return refused("a symbolic link to nothing: not read");
        return TreeFile();
    }
    const std::string target = resolved;
    const bool bWithin = m_strCanonical == "/" || (target.size() > m_strCanonical.size() &&
                                                   target.compare(0, m_strCanonical.size(), m_strCanonical) == 0 &&
                                                   target[m_strCanonical.size()] == '/');
    if (!bWithin) return refused("a symbolic link out of the tree (to " + target + "): not read");
    return readResolved(target, p_nLimit);
}

std::vector<std::string> TreeReader::namesBeside(const std::string& p_strDevicePath) const {
    const size_t nSlash = p_strDevicePath.rfind('/');
    if (m_nTreeFd < 0 || nSlash == std::string::npos || p_strDevicePath[0] != '/') return {};
    const std::string dir = nSlash == 0 ? "." : p_strDevicePath.substr(1, nSlash - 1);
    long nFd = -1;
#ifdef SYS_openat2
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH;
    nFd = syscall(SYS_openat2, m_nTreeFd, dir.c_str(), &how, sizeof how);
    if (nFd < 0 && errno != ENOSYS) return {};
#endif
    if (nFd < 0) {
        // Without openat2: the directory's real path, which must lie within the tree.
        char resolved[PATH_MAX];
        if (realpath((m_strTree + "/" + dir).c_str(), resolved) == nullptr) return {};
        const std::string target = resolved;
        const bool bWithin =
            m_strCanonical == "/" || target == m_strCanonical ||
            (target.compare(0, m_strCanonical.size(), m_strCanonical) == 0 && target[m_strCanonical.size()] == '/');
        if (!bWithin) return {};
        nFd = ::open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (nFd < 0) return {};
    }
    std::vector<std::string> names = directoryNames(static_cast<int>(nFd));
    close(static_cast<int>(nFd));
    return names;
}

TreeFile readNamedFile(const std::string& p_strPath, size_t p_nLimit) {
    char resolved[PATH_MAX];
    if (realpath(p_strPath.c_str(), resolved) == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) return TreeFile();
        return refused(strerror(errno));
    }
    return readResolved(resolved, p_nLimit);
}

PrivateRoot::~PrivateRoot() {
    if (m_strDir.empty()) return;
    // Removed while no clean-up signal can end the process half way (a signal
    // that comes meanwhile ends it once the root is gone).
    CleanupSignalsHeld held;
    removeDirectory(m_strDir.c_str());
    disarmCleanup();
    if (m_nLockFd >= 0) close(m_nLockFd);
}

bool PrivateRoot::create(const std::string& p_strPrefix, std::string& p_strError) {
    // The name of the process's last root again when it is free: the host
    // platform keeps every device root it was given, so one name a process
    // keeps its memory flat over many runs. mkdir takes only a name nobody
    // holds, else a new one is made. The name carries the process's number;
    // its lock tells a later run that the root is in use.
    static std::string s_strLastDir;
    const char* szBase = getenv("TMPDIR");
    const std::string base = szBase != nullptr && *szBase != '\0' ? szBase : "/tmp";
    // Once a process: the runs that died did so before it started.
    static std::string s_strSweptBase;
    if (s_strSweptBase != base) {
        sweepDeadRoots(base, p_strPrefix);
        s_strSweptBase = base;
    }
    const std::string prefix = p_strPrefix + "." + std::to_string(getpid());
    const std::string last = fs::path(s_strLastDir).filename().string();
    const bool bSamePlace = !s_strLastDir.empty() && fs::path(s_strLastDir).parent_path() == fs::path(base) &&
                            last.compare(0, prefix.size() + 1, prefix + ".") == 0;
    {
        // Made and recorded for the signal handler as one step.
        CleanupSignalsHeld held;
        if (bSamePlace && mkdir(s_strLastDir.c_str(), 0700) == 0) {
            m_strDir = s_strLastDir;
        } else {
            m_strDir = host::makeTempDirectory(prefix, p_strError);
        }
        if (m_strDir.empty()) return false;
        armCleanup(m_strDir);
        // Held while the root lasts: a later run sees it is in use.
        m_nLockFd = ::open(m_strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_nLockFd >= 0) flock(m_nLockFd, LOCK_EX | LOCK_NB);
    }
    s_strLastDir = m_strDir;
    // The camera's directories (those made before are kept).
    return host::makeCameraDirectories(m_strDir, p_strError);
}

bool PrivateRoot::place(const std::string& p_strDevicePath, const std::string& p_strBytes, std::string& p_strError) {
    const std::string path = m_strDir + p_strDevicePath;
    const int nFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    int nFd = open(path.c_str(), nFlags, 0644);
    if (nFd < 0 && errno == ENOENT) {
        // Not in one of the camera's directories: its directories below the
        // root, never the root itself (gone, it stays gone).
        for (size_t nEnd = p_strDevicePath.find('/', 1); nEnd != std::string::npos;
             nEnd = p_strDevicePath.find('/', nEnd + 1))
            mkdir((m_strDir + p_strDevicePath.substr(0, nEnd)).c_str(), 0755);
        nFd = open(path.c_str(), nFlags, 0644);
    }
    if (nFd < 0) {
        p_strError = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    size_t nDone = 0;
    while (nDone < p_strBytes.size()) {
        const ssize_t nWritten = write(nFd, p_strBytes.data() + nDone, p_strBytes.size() - nDone);
        if (nWritten < 0 && errno == EINTR) continue;
        if (nWritten <= 0) {
            p_strError = "cannot write " + path + ": " + strerror(errno);
            close(nFd);
            return false;
        }
        nDone += static_cast<size_t>(nWritten);
    }
    if (close(nFd) != 0) {
        p_strError = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace sensorlint
