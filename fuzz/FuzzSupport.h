// Shared set-up of the fuzz targets: a private device root and input helpers.
#ifndef FUZZ_FUZZSUPPORT_H
#define FUZZ_FUZZSUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// Creates (once per process) a temporary device root with the camera's
// directories under TMPDIR (else in the current directory, named relative to
// it), its error log and /tmp directories linked into a directory in memory
// under FUZZ_MEMORY_DIR (else /dev/shm, when writable); makes it the host
// platform's root, sets the wait scale to 0 and removes both at exit. Never
// the machine's own /mnt, /hd1 or /tmp.
void setUpDeviceRoot();

// The directory in memory that setUpDeviceRoot made ("" when there is none);
// removed at exit with the device root.
const std::string& memoryDir();

// Cuts the input at NUL bytes into at most maxParts texts; the last part keeps
// the rest of the input (NULs included). Missing parts are empty.
std::vector<std::string> splitInput(const uint8_t* data, size_t size, size_t maxParts);

// A zero-terminated copy of a text whose terminating zero is the last byte
// before an inaccessible page: a read past the end faults at once, also in code
// that is not instrumented (the system's TinyXML). One at a time: the mapping
// is kept for the next one.
class GuardedText {
public:
    explicit GuardedText(const std::string& text);
    ~GuardedText();
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    char* data() { return m_pText; }

private:
    char* m_pText;
};

// Writes a whole file given by its device path (the directory must exist).
void writeDeviceFile(const std::string& devicePath, const std::string& content);
void removeDeviceFile(const std::string& devicePath);

// Reports a broken property of the code under test and aborts, so that
// libFuzzer records the input as a crash.
[[noreturn]] void propertyFailed(const char* file, int line, const char* condition);

}  // namespace fuzzsupport

#define FUZZ_REQUIRE(cond) ((cond) ? (void)0 : fuzzsupport::propertyFailed(__FILE__, __LINE__, #cond))

#endif
