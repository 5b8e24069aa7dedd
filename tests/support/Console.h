// What the library reports in the tests: its console output captured, the
// error log and its failed checks, and the matcher for texts that must hold
// (or must not hold) a part.
#ifndef TESTS_SUPPORT_CONSOLE_H
#define TESTS_SUPPORT_CONSOLE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DeviceRoot.h"
#include "StdoutCapture.h"

namespace testsupport {

// What a call printed on standard output.
template <class Fn>
std::string printed(Fn&& p_fnCall) {
    StdoutCapture capture;
    capture.start();
    std::forward<Fn>(p_fnCall)();
    return capture.stop();
}

// The library's error log.
extern const char kErrorLog[];
std::string errorLog();
void clearErrorLog();
// The condition texts of the failed checks in the error log, in order.
std::vector<std::string> loggedChecks();
// How often a failed check with this condition text is in the error log.
int timesReported(const std::string& p_strCondition);

// HasSubstr(part) when present, else Not(HasSubstr(part)): for table cases that
// say whether a text holds a part. A failure prints the text and the part.
::testing::Matcher<const std::string&> HasSubstrIf(bool p_bPresent, const std::string& p_strPart);

// Fixture: a device root (DeviceRootTest) with the library's console captured
// from SetUp on, so that its check reports stay off the test output; the
// console kept (its last 20000 characters) is shown when the test fails.
// Failure messages raised while the capture runs are kept and shown with it.
class ConsoleTest : public DeviceRootTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The console since the last take, pause or resume; the capture goes on.
    std::string takeConsole();
    // Ends the capture (standard output is the terminal again) and returns the
    // console since the last take or resume; resumeCapture starts it again.
    std::string pauseCapture();
    void resumeCapture();

private:
    void keep(const std::string& p_strText);
    StdoutCapture m_objCapture;
    bool m_bCapturing = false;
    std::string m_strKept;
};

}  // namespace testsupport

#endif
