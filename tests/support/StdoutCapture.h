// Standard output captured into a file and read back: the tests and the
// benchmark keep the library's console lines off the terminal and look at them.
//
// One capture at a time in a process: standard output is one descriptor. The
// capture ends with stop(), or when the object goes (a test that stops early).
// Header only, so that the benchmark uses it without the test libraries.
#ifndef TESTS_SUPPORT_STDOUTCAPTURE_H
#define TESTS_SUPPORT_STDOUTCAPTURE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace testsupport {

// The file a test program's captures write to: one per process in the tests'
// temporary directory (defined with the test support, tests/support/Console.cpp).
std::string defaultCaptureFile();

// Told of every text a capture read back; set only by the comparison recorder
// (tests/compare/RecordCases.cpp), null otherwise.
inline void (*g_pfnCaptureObserver)(const std::string&) = nullptr;

class StdoutCapture {
public:
    StdoutCapture() : StdoutCapture(defaultCaptureFile()) {}
    // Captures into this host file (made anew by each start).
    explicit StdoutCapture(std::string p_strFile) : m_strFile(std::move(p_strFile)) {}
    ~StdoutCapture() {
        if (m_nSaved >= 0) stop();
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    void start() {
        fflush(stdout);
        int fd = ::open(m_strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        m_nSaved = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }

    // Ends the capture (standard output is what it was again); the text written since start.
    std::string stop() {
        fflush(stdout);
        if (m_nSaved >= 0) {
            dup2(m_nSaved, STDOUT_FILENO);
            ::close(m_nSaved);
            m_nSaved = -1;
        }
        std::ifstream in(m_strFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        if (g_pfnCaptureObserver != nullptr) g_pfnCaptureObserver(ss.str());
        return ss.str();
    }

private:
    std::string m_strFile;
    int m_nSaved = -1;
};

}  // namespace testsupport

#endif
