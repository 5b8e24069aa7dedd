// Diagnostics: the debug switch file, line groups by level, the error log and failed checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "SensorFile.h"
#include "SensorLog.h"
#include "diag/SensorDiag.h"
#include "locking/ScopedLock.h"

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::HasSubstrIf;

using testsupport::DeviceRootTest;
using testsupport::errorLog;
using testsupport::StdoutCapture;

namespace {

// Must be the path that updateDebugLevel opens, since the test of the unopenable switch file
// injects its failure by this name. With any other path the new content would be read and the
// level would change from 7 to 2.
const char kDebugSign[] = "/mnt/mtd/sign/Debug.sign";

// Builds the expected location line. The function name is fixed because googletest turns a test
// into a method called TestBody, so this fits only log points written directly in a test, not
// those in a lambda or helper. Renaming this source file also changes the expected text.
std::string located(const char* tag, int line) {
    return std::string(tag) + " file:test_diagnostics.cpp fun:TestBody line:" + std::to_string(line) + "\n";
}

// A group is a reset, a colour code, the content and a closing reset, so group(37, "x") is ESC[0m
// ESC[37m x ESC[0m. The tests pass 0 for macros called without a colour and 31 for failed checks.
std::string group(int colour, const std::string& content) {
    return "\033[0m\033[" + std::to_string(colour) + "m" + content + "\033[0m";
}

// One line of every kind, then what reached the console and the error log.
struct Output {
    std::string console;
    std::string log;
};

// Never calls updateDebugLevel, so the level a caller reads afterwards was picked up by the log
// points themselves. The abort switch must be off, or the failing check would end the process
// before the output is returned. The error log is read whole, so callers clear it first.
Output emitEveryKind() {
    StdoutCapture capture;
    capture.start();
    SNS_DBG("dbg-line\n");
    SNS_ERR("err-line\n");
    SNS_INFO("info-line\n");
    SNS_WARN("warn-line\n");
    SNS_CHECK_TEXT(false, "assert-line");
    Output out;
    out.console = capture.stop();
    out.log = errorLog();
    return out;
}

}  // namespace

class DiagnosticsTest : public DeviceRootTest {};

// The rows give the level from which each kind appears: failed checks from 0, warnings by 4, debug
// and error lines from 6, info lines from 7. A first line without a number, such as "abc", reads
// as 0, which still reports failed checks, while -1 silences them too.
TEST_F(DiagnosticsTest, SwitchFileSetsLevelAndLines) {
    struct Case {
        const char* sign;  // nullptr: no switch file
        int level;
        bool dbg, err, info, warn, check;
    } cases[] = {
        {nullptr, 1, false, false, false, false, true},      {"", 1, false, false, false, false, true},
        {"\n0\n", 1, false, false, false, false, true},      {"4\n", 4, false, false, false, true, true},
        {"5\n0", 5, false, false, false, true, true},        {"6\n0", 6, true, true, false, true, true},
        {"7\n0\n", 7, true, true, true, true, true},         {"12\n", 12, true, true, true, true, true},
        {"abc\nxyz\n", 0, false, false, false, false, true}, {"-1\n", -1, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign ? std::string("switch file \"") + c.sign + "\"" : std::string("no switch file"));
        // Each row starts without a switch file, which is what the nullptr row relies on, and with
        // a cleared log, so that the Not checks below cannot trip over lines from an earlier row.
        testsupport::removeDebugSign();
        testsupport::clearErrorLog();
        if (c.sign) testsupport::setDebugSign(c.sign);

        Output out = emitEveryKind();
        // Must follow emitEveryKind, because the log points in it are what bring the level up to
        // date with the new file.
        EXPECT_EQ(g_nDebugLevel.load(), c.level);
        EXPECT_FALSE(g_bEnAssert.load());
        EXPECT_THAT(out.console, HasSubstrIf(c.dbg, "[sensor dbg]"));
        EXPECT_THAT(out.console, HasSubstrIf(c.err, "[sensor err]"));
        EXPECT_THAT(out.console, HasSubstrIf(c.info, "[sensor info]"));
        EXPECT_THAT(out.console, HasSubstrIf(c.warn, "[sensor warn]"));
        EXPECT_THAT(out.console, HasSubstrIf(c.check, "assert-line   ~~~Assertion failed."));
        // Only warnings and failed checks reach the error log.
        EXPECT_THAT(out.log, HasSubstrIf(c.warn, "[sensor warn] warn-line\n"));
        EXPECT_THAT(out.log, HasSubstrIf(c.check, "[sensor assert] assert-line   ~~~Assertion failed.\n"));
        EXPECT_THAT(out.log, Not(HasSubstr("dbg-line")));
        EXPECT_THAT(out.log, Not(HasSubstr("err-line")));
        EXPECT_THAT(out.log, Not(HasSubstr("info-line")));
    }
}

// A number other than zero on the second line turns aborting on, so -3 counts like 1, while text
// such as "no" does not. In "1\n\n1\n" the second line is blank and the 1 on the third is ignored.
TEST_F(DiagnosticsTest, SecondLineSwitchesAbortPolicy) {
    struct Case {
        const char* sign;
        bool enAssert;
    } cases[] = {
        {"1\n1\n", true}, {"1\n-3", true}, {"1\n0\n", false},  {"1\n\n1\n", false},
        {"1\n", false},   {"1", false},    {"1\nno\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign);
        testsupport::setDebugSign(c.sign);
        updateDebugLevel();
        EXPECT_EQ(g_nDebugLevel.load(), 1);
        EXPECT_EQ(g_bEnAssert.load(), c.enAssert);
    }
}

// A log point reads no more than the first kDebugSignLineChars characters of each
// line, whatever the file holds: what lies beyond them (the rest of a 10 MB line,
// and the second line after a long first one) changes nothing. A number beyond
// the int range reads as the nearest int. Line ends count as today ("\r\n" too).
TEST_F(DiagnosticsTest, SwitchFileLinesAreReadOnlyAsFarAsTheirFirstCharacters) {
    const size_t kHuge = 10 * 1024 * 1024;
    // One blank short of the limit, so in kBlanks + "7" the digit is the last character read and
    // the level is 7. One more blank in front pushes the digit out of reach, and the blanks alone
    // read as 0.
    const std::string kBlanks(kDebugSignLineChars - 1, ' ');  // a number behind them still fits
    struct Case {
        const char* what;
        std::string sign;
        int level;
        bool enAssert;
    } cases[] = {
        {"10 MB of blanks before the level", std::string(kHuge, ' ') + "7\n1\n", 0, false},
        {"level, then 10 MB of text", "6" + std::string(kHuge, 'x') + "\n1\n", 6, false},
        {"10 MB of digits", std::string(kHuge, '9') + "\n1\n", INT_MAX, false},
        {"minus and 10 MB of digits", "-" + std::string(kHuge, '9') + "\n", INT_MIN, false},
        {"first line of the whole length", kBlanks + "7\n1\n", 7, true},
        {"first line of the whole length, CR LF", kBlanks + "7\r\n1\r\n", 7, true},
        {"first line one character longer", " " + kBlanks + "7\n1\n", 0, false},
        {"second line of 10 MB of ones", "7\n" + std::string(kHuge, '1') + "\n", 7, true},
        {"second line of 10 MB of zeros and a one", "7\n" + std::string(kHuge, '0') + "1\n", 7, false},
        {"second line one character too long", "7\n " + kBlanks + "1\n", 7, false},
        {"CR LF lines", "7\r\n1\r\n", 7, true},
        {"empty CR LF first line", "\r\n1\r\n", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Passes through a common starting state before each case. Neighbouring rows expect the
        // same result, such as 7 with aborting on, and could otherwise pass on values left by the
        // row before.
        testsupport::setDebugSign("");
        updateDebugLevel();
        testsupport::setDebugSign(c.sign);
        updateDebugLevel();
        EXPECT_EQ(g_nDebugLevel.load(), c.level);
        EXPECT_EQ(g_bEnAssert.load(), c.enAssert);
    }
}

// Separates two situations that look alike: a file that exists but cannot be opened leaves both
// settings as they were, while a deleted file puts them back to level 1 without aborting.
TEST_F(DiagnosticsTest, UnopenableSwitchFileKeepsSettingThenDeletionRestoresDefault) {
    testsupport::setDebugSign("7\n1\n");
    updateDebugLevel();
    ASSERT_EQ(g_nDebugLevel.load(), 7);
    ASSERT_TRUE(g_bEnAssert.load());

    host::fileFailOpen(kDebugSign);
    // Written while opening is made to fail. After the fault is cleared the same content is read
    // as 2 without another write, which shows that the 7 was kept because of the failure.
    testsupport::setDebugSign("2\n0\n");
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), 7);
    EXPECT_TRUE(g_bEnAssert.load());

    host::fileClearFaults();
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), 2);
    EXPECT_FALSE(g_bEnAssert.load());

    // Moves both settings away from their defaults first, so the deletion has to change each of
    // them: 9 to 1 and aborting from on to off.
    testsupport::setDebugSign("9\n1\n");
    updateDebugLevel();
    testsupport::removeDebugSign();
    updateDebugLevel();
    EXPECT_EQ(g_nDebugLevel.load(), 1);
    EXPECT_FALSE(g_bEnAssert.load());
}

TEST_F(DiagnosticsTest, LinesHaveColourPrefixLocationAndReset) {
    // Level 7 is needed because info lines are silent at 6.
    testsupport::setDebugSign("7\n");
    StdoutCapture capture;
    capture.start();
    // Each __LINE__ + 1 refers to the statement right below it, so nothing may be inserted between
    // the two.
    int dbgLine = __LINE__ + 1;
    SNS_DBG_C(37, "open file:%s\n", "/x/y");
    SNS_DBG_PLAIN_C(32, "not find (%d) \n", 5);
    SNS_DBG_PLAIN("plain %s\n", "text");
    int infoLine = __LINE__ + 1;
    SNS_INFO_C(35, "%s\n", "<style/>");
    int errLine = __LINE__ + 1;
    SNS_ERR("code %d\n", -2);
    std::string console = capture.stop();

    // Groups follow each other with nothing in between, in call order. The PLAIN macros leave out
    // the location line but keep the colour frame.
    EXPECT_EQ(console, group(37, located("[sensor dbg]", dbgLine) + "open file:/x/y\n") + group(32, "not find (5) \n") +
                           group(0, "plain text\n") + group(35, located("[sensor info]", infoLine) + "<style/>\n") +
                           group(0, located("[sensor err]", errLine) + "code -2\n"));
}

TEST_F(DiagnosticsTest, WarningWritesLocationAndMessageToErrorLog) {
    testsupport::setDebugSign("4\n");
    StdoutCapture capture;
    capture.start();
    int line = __LINE__ + 1;
    SNS_WARN("disk %s at %d%%\n", "low", 93);
    std::string console = capture.stop();

    // The console shows the tag once, in one group holding location and message. The log gets two
    // separate entries, each with its own tag.
    EXPECT_EQ(console, group(0, located("[sensor warn]", line) + "disk low at 93%\n"));
    EXPECT_EQ(errorLog(), "[sensor warn] file:test_diagnostics.cpp fun:TestBody line:" + std::to_string(line) +
                              "\n[sensor warn] disk low at 93%\n");
}

TEST_F(DiagnosticsTest, FailedCheckReportsTwoGroupsAndThreeLogTexts) {
    StdoutCapture capture;
    capture.start();
    int value = 3;
    int line = __LINE__ + 1;
    // The check returns its result instead of leaving the function, and reports its condition as
    // source text, "value == 4", not with the value filled in. The values come only from the
    // detail arguments.
    bool ok = SNS_CHECK(value == 4, "value(%d) name(%s)\n", value, "gain");
    std::string console = capture.stop();

    EXPECT_FALSE(ok);
    // The location and condition share the first group. The detail follows in a second group of
    // the same colour, without a location.
    EXPECT_EQ(console, group(31, located("[sensor assert]", line) + "value == 4   ~~~Assertion failed.\n") +
                           group(31, "value(3) name(gain)\n"));
    EXPECT_EQ(errorLog(), "[sensor assert] file:test_diagnostics.cpp fun:TestBody line:" + std::to_string(line) +
                              "\n[sensor assert] value == 4   ~~~Assertion failed.\n"
                              "[sensor assert] value(3) name(gain)\n");
}

TEST_F(DiagnosticsTest, CheckWithoutDetailPrintsEmptyGroupAndLogsEmptyText) {
    StdoutCapture capture;
    capture.start();
    int line = __LINE__ + 1;
    // This variant takes the condition text as a string, so the report can differ from the
    // expression tested. Leaving out the detail drops neither the second group nor the third log
    // entry.
    SNS_CHECK_TEXT(false, "-1 != findFromKeyCmdMap(m_pKeyCmdMap, key, row)");
    std::string console = capture.stop();

    EXPECT_EQ(console, group(31, located("[sensor assert]", line) +
                                     "-1 != findFromKeyCmdMap(m_pKeyCmdMap, key, row)   ~~~Assertion failed.\n") +
                           group(31, ""));
    // The host logger ends every entry with a line feed, so the empty text shows as the bare tag.
    EXPECT_EQ(errorLog(), "[sensor assert] file:test_diagnostics.cpp fun:TestBody line:" + std::to_string(line) +
                              "\n[sensor assert] -1 != findFromKeyCmdMap(m_pKeyCmdMap, key, row)   ~~~Assertion "
                              "failed.\n[sensor assert] \n");
}

TEST_F(DiagnosticsTest, PassingCheckIsSilent) {
    // Uses a level that prints every kind and turns aborting on, so a passing check wrongly
    // treated as failed could not go unnoticed.
    testsupport::setDebugSign("9\n1\n");
    StdoutCapture capture;
    capture.start();
    bool ok = SNS_CHECK(1 + 1 == 2, "never(%d)\n", 1);
    std::string console = capture.stop();
    EXPECT_TRUE(ok);
    EXPECT_EQ(console, "");
    // Stronger than an empty log: a passing check must not even create the file.
    EXPECT_FALSE(testsupport::deviceFileExists(testsupport::kErrorLog));
}

TEST_F(DiagnosticsTest, LongTextsAreCutInTheLogButWholeOnTheConsole) {
    // About as long as the longest check text of the library (the device-type condition).
    std::string condition;
    while (condition.size() < 810) condition += "p_nDeviceType == DeviceType::THERMAL_DEVICE || ";
    // All three texts exceed the 499 characters that a log entry keeps: the condition grows to 846
    // (18 copies of 47 characters), the detail has 700 and the warning 640.
    std::string detail(700, 'd');
    std::string warning(640, 'w');
    testsupport::setDebugSign("4\n");

    StdoutCapture capture;
    capture.start();
    SNS_CHECK_TEXT(false, condition.c_str(), "%s\n", detail.c_str());
    SNS_WARN("%s\n", warning.c_str());
    std::string console = capture.stop();

    std::string conditionText = condition + "   ~~~Assertion failed.\n";
    EXPECT_THAT(console, HasSubstr(conditionText));
    EXPECT_THAT(console, HasSubstr(detail + "\n"));
    EXPECT_THAT(console, HasSubstr(warning + "\n"));

    // Each log text keeps the first 499 characters and its terminating zero.
    std::string log = errorLog();
    // The cut falls inside the condition, so the log loses the "Assertion failed" ending and its
    // line feed. The line feed expected here is the one the host logger adds.
    EXPECT_THAT(log, HasSubstr("[sensor assert] " + conditionText.substr(0, 499) + "\n"));
    EXPECT_THAT(log, HasSubstr("[sensor assert] " + detail.substr(0, 499) + "\n"));
    EXPECT_THAT(log, HasSubstr("[sensor warn] " + warning.substr(0, 499) + "\n"));
    // Guards the upper bound: finding 500 characters would mean that the cut came too late.
    EXPECT_THAT(log, Not(HasSubstr(condition.substr(0, 500))));
    EXPECT_THAT(log, Not(HasSubstr(detail.substr(0, 500))));
}

// Two threads log while the file flips between levels 1 and 6. How many of their lines appear
// depends on timing, so only the state after the join is checked.
TEST_F(DiagnosticsTest, LogPointsOnSeveralThreadsFollowTheSwitchFile) {
    StdoutCapture capture;
    capture.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) SNS_DBG("thread line %d\n", i);
        });
    }
    for (int i = 0; i < 50; ++i) testsupport::setDebugSign(i % 2 ? "6\n" : "1\n");
    for (std::thread& t : threads) t.join();
    // Set after the join, so the next log point is the only one running and must pick up level 6
    // by itself.
    testsupport::setDebugSign("6\n");
    SNS_DBG_PLAIN("last line\n");
    std::string console = capture.stop();
    EXPECT_EQ(g_nDebugLevel.load(), 6);
    EXPECT_THAT(console, HasSubstr("last line\n"));
}

TEST_F(DiagnosticsTest, ScopedLockReleasesOnEveryExit) {
    ZTMutex mutex;
    // Another thread gets the mutex only once the scope is left (a lock that
    // was not held would let it in while the scope still runs).
    std::atomic<bool> bLeaving(false);
    // Declared outside the scope because it can be joined only after the lock is released. Joining
    // inside would wait forever for a thread that is itself waiting for the mutex.
    std::thread other;
    {
        SNS_LOCK(mutex);
        other = std::thread([&] {
            mutex.Lock(__FILE__, __LINE__);
            EXPECT_TRUE(bLeaving.load());
            mutex.Unlock(__FILE__, __LINE__);
        });
        // Gives the other thread time to reach Lock. While the mutex is held the outcome does not
        // depend on this pause, since the flag is set before the scope releases it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bLeaving = true;
    }
    other.join();

    // Left by an exception: the mutex can be taken again (a lock left held
    // would hang here).
    try {
        SNS_LOCK(mutex);
        throw 1;
    } catch (int) {
    }
    // Tries from another thread, so the result would count even if the mutex let its owner lock it
    // twice.
    std::thread([&] {
        mutex.Lock(__FILE__, __LINE__);
        mutex.Unlock(__FILE__, __LINE__);
    }).join();
}

using DiagnosticsDeathTest = DiagnosticsTest;

// googletest runs suites whose names end in DeathTest before the others, which keeps their child
// processes apart from tests that start threads.
TEST_F(DiagnosticsDeathTest, FailedCheckAbortsWhenSwitchedOn) {
    struct Case {
        const char* sign;
        bool logged;
    } cases[] = {
        {"7\n1\n", true}, {"0\n1\n", true}, {"-1\n1\n", false},  // silenced, yet it aborts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sign);
        // Without this, entries from the earlier rows would break the -1 row, which expects none.
        testsupport::clearErrorLog();
        testsupport::setDebugSign(c.sign);
        // A check of the file store on a missing file, with the full signature in the report.
        StdoutCapture capture;
        capture.start();
        // The call runs in a child process and the pattern is matched against its standard error.
        // The parent survives and sees the check's texts only because the child wrote them to the
        // log file.
        EXPECT_DEATH(getFileLen("/mnt/mtd/code/config_file/missing.cfg"),
                     "SensorFileStore\\.cpp:[0-9]+: INT64 getFileLen\\(const char\\*\\): Assertion `bRet' failed");
        capture.stop();
        std::string log = errorLog();
        EXPECT_THAT(log, HasSubstrIf(c.logged, "[sensor assert] file.open(file_name)   ~~~Assertion failed.\n"));
        EXPECT_THAT(log, HasSubstrIf(c.logged, "[sensor assert] file_name(/mnt/mtd/code/config_file/missing.cfg)\n"));
    }
}

TEST_F(DiagnosticsDeathTest, NoAbortWithoutTheSwitch) {
    testsupport::setDebugSign("7\n0\n");
    StdoutCapture capture;
    capture.start();
    // The same failing call as in the abort test, now run in this process: with the switch off the
    // check only reports, and the function goes on to return 0.
    EXPECT_EQ(getFileLen("/mnt/mtd/code/config_file/missing.cfg"), 0);
    capture.stop();
}
