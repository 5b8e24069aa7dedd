// Console capture, the error log's failed checks and the console-keeping fixture.
#include "Console.h"

#include <unistd.h>

#include <cstdio>

namespace testsupport {

namespace {
// Reads the error log back through the device root to extract or count failed checks, and keeps
// standard output captured while a fixture's test runs. Both log readers rely on these markers
// matching the logged text exactly, spaces included. In the fixture, captured text passes through
// pauseCapture into m_strKept, from which TearDown prints on failure.
const std::string kCheckTag = "[sensor assert] ";
const std::string kCheckEnd = "   ~~~Assertion failed.";
}  // namespace

std::string defaultCaptureFile() { return processTempDir() + "/stdout." + std::to_string(getpid()) + ".txt"; }

const char kErrorLog[] = "/mnt/mtd/log/SensorError.log";

std::string errorLog() { return readDeviceFile(kErrorLog); }

void clearErrorLog() { writeDeviceFile(kErrorLog, ""); }

std::vector<std::string> loggedChecks() {
    std::vector<std::string> checks;
    std::string log = errorLog();
    size_t pos = 0;
    // Pairs each end marker with the nearest tag before it: "[sensor assert] a > 0   ~~~Assertion
    // failed." yields "a > 0". An end marker with no tag before it is skipped.
    while ((pos = log.find(kCheckEnd, pos)) != std::string::npos) {
        size_t start = log.rfind(kCheckTag, pos);
        if (start != std::string::npos)
            checks.push_back(log.substr(start + kCheckTag.size(), pos - start - kCheckTag.size()));
        pos += kCheckEnd.size();
    }
    return checks;
}

int timesReported(const std::string& p_strCondition) {
    std::string log = errorLog();
    // The needle carries no start tag, so "x > 0" also counts a check logged as "max > 0".
    std::string needle = p_strCondition + kCheckEnd + "\n";
    int n = 0;
    for (size_t pos = log.find(needle); pos != std::string::npos; pos = log.find(needle, pos + 1)) ++n;
    return n;
}

::testing::Matcher<const std::string&> HasSubstrIf(bool p_bPresent, const std::string& p_strPart) {
    if (p_bPresent) return ::testing::HasSubstr(p_strPart);
    return ::testing::Not(::testing::HasSubstr(p_strPart));
}

void ConsoleTest::SetUp() {
    DeviceRootTest::SetUp();
    resumeCapture();
}

void ConsoleTest::TearDown() {
    // Stopping first keeps the last output and lets the report below reach the real standard
    // output.
    if (m_bCapturing) pauseCapture();
    if (HasFailure()) {
        size_t nFrom = m_strKept.size() > 20000 ? m_strKept.size() - 20000 : 0;
        fputs(("library console" + std::string(nFrom > 0 ? " (tail)" : "") + ":\n" + m_strKept.substr(nFrom)).c_str(),
              stdout);
    }
    DeviceRootTest::TearDown();
}

std::string ConsoleTest::takeConsole() {
    // While paused this yields an empty text, yet the capture still restarts.
    std::string text = pauseCapture();
    resumeCapture();
    return text;
}

std::string ConsoleTest::pauseCapture() {
    if (!m_bCapturing) return "";
    m_bCapturing = false;
    std::string text = m_objCapture.stop();
    keep(text);
    return text;
}

void ConsoleTest::resumeCapture() {
    if (m_bCapturing) return;
    m_objCapture.start();
    m_bCapturing = true;
}

// Keeps the console for the failure report, bounded: a long test keeps its last part.
void ConsoleTest::keep(const std::string& p_strText) {
    m_strKept += p_strText;
    // Trimming 200001 characters leaves the last 100000, still more than TearDown prints.
    if (m_strKept.size() > 200000) m_strKept.erase(0, m_strKept.size() - 100000);
}

}  // namespace testsupport
