// The files of a device tree as sensor-lint reads them: only the device paths
// the rules ask for, only regular files that lie within the tree, none larger
// than a device holds; and the private device root in which the library reads
// them while the rules run.
//
// Used by one thread at a time; at most one PrivateRoot exists at a time (its
// clean-up on a termination signal is process-wide).
#ifndef TOOLS_LINT_TREEFILES_H
#define TOOLS_LINT_TREEFILES_H

#include <cstddef>
#include <string>
#include <vector>

namespace sensorlint {

// The largest file of each kind that any device holds; a larger one is refused unread.
extern const size_t kMaxXmlFileBytes;          // styles, diversities, module configuration, sensor model
extern const size_t kMaxMachineInfoFileBytes;  // the machine information
extern const size_t kMaxSchemeFileBytes;       // a scheme file (150 records of 8 bytes at most)
extern const size_t kMaxVersionFileBytes;      // the version file (4 bytes)

// One file of the tree: not there, read whole, or refused with the reason
// (the reason does not repeat the file's name, which the finding carries).
struct TreeFile {
    enum class State { Absent, Read, Refused };
    State state = State::Absent;
    std::string bytes;
    std::string reason;
    bool read() const { return state == State::Read; }
};

// The tree named by the user, and its files by device path.
class TreeReader {
public:
    TreeReader() = default;
    ~TreeReader();
    TreeReader(const TreeReader&) = delete;
    TreeReader& operator=(const TreeReader&) = delete;

    // False, with the reason in p_strError, when p_strTree is no directory.
    bool open(const std::string& p_strTree, std::string& p_strError);
    // The file at a device path ("/hd1/..."). A symbolic link may lead anywhere
    // within the tree; one that leads out of it, or into a loop, is refused
    // without reading the target, as is anything but a regular file and a file
    // of more than p_nLimit bytes.
    TreeFile read(const std::string& p_strDevicePath, size_t p_nLimit) const;
    // The names in the directory of a device path ("/hd1/a/b.xml": those in
    // /hd1/a), when it lies within the tree; none otherwise. Nothing is read.
    std::vector<std::string> namesBeside(const std::string& p_strDevicePath) const;

private:
    bool plainlyWithin(const std::string& p_strDevicePath, bool& p_bAbsent) const;

    std::string m_strTree;       // as named
    std::string m_strCanonical;  // with every symbolic link resolved
    int m_nTreeFd = -1;          // the tree's directory (O_PATH), for the common case
};

// A file the user named on the command line (a host path; it may be a
// symbolic link anywhere): absent, read, or refused as above.
TreeFile readNamedFile(const std::string& p_strPath, size_t p_nLimit);

// A new temporary directory with the camera's standard directories and only
// the files placed in it, removed when the object goes and, should a
// termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) end the process
// meanwhile, before the signal takes its course.
class PrivateRoot {
public:
    PrivateRoot() = default;
    ~PrivateRoot();
    PrivateRoot(const PrivateRoot&) = delete;
    PrivateRoot& operator=(const PrivateRoot&) = delete;

    // Makes the directory (under $TMPDIR, else /tmp, named p_strPrefix.XXXXXX);
    // false with the reason, which names the directory, in p_strError.
    bool create(const std::string& p_strPrefix, std::string& p_strError);
    // Writes a file at a device path, making its directories; false with the
    // reason, which names the file, in p_strError.
    bool place(const std::string& p_strDevicePath, const std::string& p_strBytes, std::string& p_strError);
    const std::string& dir() const { return m_strDir; }

private:
    std::string m_strDir;
    int m_nLockFd = -1;  // the root, locked (flock) while it is in use
};

}  // namespace sensorlint

#endif
