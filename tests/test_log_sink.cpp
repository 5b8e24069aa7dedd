// The application's log sink: it receives exactly the line groups standard
// output would have shown (levels, tags, locations, unconditional lines), the
// error log is written as before, it can be installed and removed while other
// threads log, and a sink that calls back into the library does not deadlock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DeviceRoot.h"
#include "HostControls.h"
#include "SchemeFixture.h"
#include "SensorLog.h"
#include "StdoutCapture.h"
#include "diag/SensorDiag.h"

using ::testing::HasSubstr;
using testsupport::StdoutCapture;

namespace {

const char kErrorLog[] = "/mnt/mtd/log/SensorError.log";

struct Line {
    int level;
    std::string tag;
    std::string file;
    int line;
    std::string text;
};

// A sink that keeps every line it receives.
struct Collector {
    std::mutex mutex;
    std::vector<Line> lines;

    static void sink(int level, const char* tag, const char* file, int line, const char* text, void* context) {
        Collector* self = static_cast<Collector*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(Line{level, tag, file, line, text});
    }
};

// Standard output without the colour prefixes and resets of the line groups
// (ESC [ digits m).
std::string withoutColours(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t end = i + 2;
        while (text[i] == '\033' && end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[' && end > i + 2 && end < text.size() &&
            text[end] == 'm') {
            i = end;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class LogSinkTest : public schemetest::SchemeTest {
protected:
    void TearDown() override {
        setSensorLogSink(nullptr, nullptr);
        SchemeTest::TearDown();
    }

    // Lines of every kind, each source line recorded: the level macros, a failed
    // check with and without a detail, an unconditional line, then a scheme
    // switch and a range read of a fresh controller (its debug lines, the bare
    // line end after the values and the range line).
    void emit() {
        m_nDbgLine = __LINE__ + 1;
        SNS_DBG("dbg-line %d\n", 1);
        SNS_ERR("err-line\n");
        SNS_INFO_C(35, "info-line\n");
        SNS_WARN("warn-line\n");
        SNS_DBG_PLAIN_C(32, "plain-dbg-line\n");
        SNS_CHECK_TEXT(false, "check-with-detail", "detail %s\n", "text");
        SNS_CHECK_TEXT(false, "check-without-detail");
        m_nPrintLine = __LINE__ + 1;
        SNS_PRINT("print-line %d\n", 2);

        ISensorControllerTestAccess::releaseStore(*ctrl);
        ISensorControllerTestAccess::releaseKeyCmdMap(*ctrl);
        ctrl.reset(new ISensorController());
        build(2, {schemetest::windowed(0, 0, 0, 0), schemetest::windowed(0, 0, 0, 0, {{KEY_CONTRAST, 60}})});
        ctrl->switch_to(1, false);
        int def = 0;
        std::string range;
        EXPECT_TRUE(ctrl->getSensorParamRange(KEY_MAX_SHUTTER, def, range));
    }

    int m_nDbgLine = 0;
    int m_nPrintLine = 0;
};

TEST_F(LogSinkTest, SinkReceivesExactlyTheLinesStandardOutputWouldHaveShown) {
    host::ispSetCommandList(0, {KEY_MAX_SHUTTER});
    host::ispSetRange(0, KEY_MAX_SHUTTER, host::IspRange{0, 4, {1, 2, 4, 8}});
    testsupport::setDebugSign("7\n");

    testsupport::writeDeviceFile(kErrorLog, "");
    StdoutCapture capture;
    capture.start();
    emit();
    const std::string console = capture.stop();
    const std::string logWithoutSink = testsupport::readDeviceFile(kErrorLog);

    testsupport::writeDeviceFile(kErrorLog, "");
    Collector collector;
    ASSERT_TRUE(setSensorLogSink(&Collector::sink, &collector));
    capture.start();
    emit();
    const std::string consoleWithSink = capture.stop();
    ASSERT_TRUE(setSensorLogSink(nullptr, nullptr));

    EXPECT_EQ("", consoleWithSink);
    EXPECT_EQ(logWithoutSink, testsupport::readDeviceFile(kErrorLog)) << "the error log is written as before";
    EXPECT_THAT(logWithoutSink, HasSubstr("check-with-detail"));

    // The texts, in order, are standard output's without the colour envelopes;
    // every group but the unconditional lines had one.
    std::string texts;
    size_t groups = 0;
    for (const Line& l : collector.lines) {
        texts += l.text;
        if (l.level != SENSOR_LOG_PRINT) ++groups;
    }
    EXPECT_EQ(withoutColours(console), texts);
    EXPECT_EQ(count(console, "\033[0m\033["), groups);
    ASSERT_GT(collector.lines.size(), 20u);

    // Levels, tags and locations of the lines of each kind.
    const char* const here = "test_log_sink.cpp";
    struct Expect {
        const char* text;
        int level;
        const char* tag;
        const char* file;
    } expected[] = {
        {"dbg-line 1\n", SENSOR_LOG_DBG, "[sensor dbg]", here},
        {"err-line\n", SENSOR_LOG_ERR, "[sensor err]", here},
        {"info-line\n", SENSOR_LOG_INFO, "[sensor info]", here},
        {"warn-line\n", SENSOR_LOG_WARN, "[sensor warn]", here},
        {"plain-dbg-line\n", SENSOR_LOG_DBG, "[sensor dbg]", here},
        {"check-with-detail   ~~~Assertion failed.\n", SENSOR_LOG_ASSERT, "[sensor assert]", here},
        {"detail text\n", SENSOR_LOG_ASSERT, "[sensor assert]", here},
        {"check-without-detail   ~~~Assertion failed.\n", SENSOR_LOG_ASSERT, "[sensor assert]", here},
        {"", SENSOR_LOG_ASSERT, "[sensor assert]", here},  // the empty detail group
        {"print-line 2\n", SENSOR_LOG_PRINT, "", here},
        {"\n", SENSOR_LOG_PRINT, "", "ParamApply.cpp"},  // the line end after a switch's values
        {"cmd=49 DefaltParam=4 strParamRange=1 2 4 8\n", SENSOR_LOG_PRINT, "", "ParamRange.cpp"},
    };
    size_t from = 0;
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.text);
        const size_t length = strlen(e.text);
        size_t at = from;
        while (at < collector.lines.size()) {
            const Line& l = collector.lines[at];
            // Located lines end in the message; the others are the message.
            if (l.level == e.level && l.text.size() >= length &&
                l.text.compare(l.text.size() - length, std::string::npos, e.text) == 0 &&
                (e.level != SENSOR_LOG_PRINT || l.text == e.text))
                break;
            ++at;
        }
        ASSERT_LT(at, collector.lines.size()) << "not received in order";
        EXPECT_EQ(e.tag, collector.lines[at].tag);
        EXPECT_EQ(e.file, collector.lines[at].file);
        from = at + 1;
    }
    EXPECT_EQ(m_nDbgLine, collector.lines[0].line);
    EXPECT_EQ("[sensor dbg] file:test_log_sink.cpp fun:emit line:" + std::to_string(m_nDbgLine) + "\ndbg-line 1\n",
              collector.lines[0].text);
    for (const Line& l : collector.lines) {
        if (l.text == "print-line 2\n") {
            EXPECT_EQ(m_nPrintLine, l.line);
        }
    }
}

// A sink that counts its calls and fails when called after it was replaced.
struct CountingSink {
    std::atomic<long> calls{0};
    std::atomic<bool> replaced{false};
    std::atomic<long> lateCalls{0};

    static void sink(int, const char*, const char*, int, const char* text, void* context) {
        CountingSink* self = static_cast<CountingSink*>(context);
        if (self->replaced.load()) ++self->lateCalls;
        if (strstr(text, "sink-race-line") != nullptr) ++self->calls;
    }
};

TEST_F(LogSinkTest, InstallAndRemoveWhileThreadsLog) {
    testsupport::setDebugSign("6\n");
    const int kThreads = 4;
    const int kLines = 1500;
    CountingSink a, b;
    std::atomic<bool> go{false};
    std::atomic<int> finished{0};

    StdoutCapture capture;
    capture.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kLines; ++i) SNS_DBG("sink-race-line %d\n", i);
            ++finished;
        });
    }
    go = true;
    int changes = 0;
    while (finished.load() < kThreads) {
        // Each sink must not be called once the call that replaced it returned.
        a.replaced = false;
        ASSERT_TRUE(setSensorLogSink(&CountingSink::sink, &a));
        b.replaced = false;
        ASSERT_TRUE(setSensorLogSink(&CountingSink::sink, &b));
        a.replaced = true;
        ASSERT_TRUE(setSensorLogSink(nullptr, nullptr));
        b.replaced = true;
        changes += 3;
    }
    for (std::thread& t : threads) t.join();
    const std::string console = capture.stop();

    EXPECT_GT(changes, 3);
    EXPECT_EQ(0, a.lateCalls.load());
    EXPECT_EQ(0, b.lateCalls.load());
    // Every line went whole to exactly one place.
    EXPECT_EQ(static_cast<long>(kThreads) * kLines, a.calls.load() + b.calls.load() + count(console, "sink-race-line"));
    EXPECT_GT(a.calls.load() + b.calls.load(), 0);
}

// A sink that keeps the thread of its first "held-line" inside it until released.
struct HoldingSink {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};

    static void sink(int, const char*, const char*, int, const char* text, void* context) {
        HoldingSink* self = static_cast<HoldingSink*>(context);
        if (strstr(text, "held-line") == nullptr) return;
        self->entered = true;
        while (!self->release.load()) std::this_thread::yield();
    }
};

// Replacing a sink returns only once no thread is inside the old one (its
// context may be freed then); the new sink receives the lines after it.
TEST_F(LogSinkTest, ReplacingASinkWaitsForTheThreadStillInsideIt) {
    testsupport::setDebugSign("6\n");
    HoldingSink held;
    Collector next;
    ASSERT_TRUE(setSensorLogSink(&HoldingSink::sink, &held));
    std::thread logger([] { SNS_DBG("held-line\n"); });
    while (!held.entered.load()) std::this_thread::yield();

    std::atomic<bool> replaced(false);
    std::thread setter([&] {
        EXPECT_TRUE(setSensorLogSink(&Collector::sink, &next));
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced.load()) << "the old sink was replaced while a thread was still inside it";
    held.release = true;
    logger.join();
    setter.join();
    EXPECT_TRUE(replaced.load());
    SNS_DBG("next-line\n");
    std::lock_guard<std::mutex> lock(next.mutex);
    ASSERT_FALSE(next.lines.empty());
    EXPECT_THAT(next.lines.back().text, HasSubstr("next-line\n"));
}

// Two sinks, each with its own function and context, swapped while threads
// log: every call pairs a function with its own context.
struct PairedSink {
    int nId;
    std::atomic<long> calls{0};
    static std::atomic<long> s_nMismatched;

    template <int ID>
    static void sink(int, const char*, const char*, int, const char*, void* context) {
        PairedSink* self = static_cast<PairedSink*>(context);
        if (self->nId != ID) ++s_nMismatched;
        ++self->calls;
    }
};
std::atomic<long> PairedSink::s_nMismatched{0};

TEST_F(LogSinkTest, EveryCallGetsTheFunctionWithItsOwnContext) {
    testsupport::setDebugSign("6\n");
    PairedSink one, two;
    one.nId = 1;
    two.nId = 2;
    PairedSink::s_nMismatched = 0;
    // One logger a core beside the changing thread (at least one, at most
    // four): more loggers than cores would keep each change waiting for a
    // logger that is not running.
    cpu_set_t cores;
    const int nCores = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 2;
    const int kThreads = nCores <= 2 ? 1 : (nCores > 5 ? 4 : nCores - 1);
    const int kChanges = 20000;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    StdoutCapture capture;
    capture.start();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) SNS_PRINT("p\n");
        });
    }
    // At least kChanges changes, and on until both sinks have been called: on
    // a small machine the loggers may not run at all during the first ones.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0;
         i < kChanges || ((one.calls.load() == 0 || two.calls.load() == 0) && std::chrono::steady_clock::now() < guard);
         ++i) {
        ASSERT_TRUE(setSensorLogSink(&PairedSink::sink<1>, &one));
        ASSERT_TRUE(setSensorLogSink(&PairedSink::sink<2>, &two));
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    setSensorLogSink(nullptr, nullptr);
    capture.stop();
    EXPECT_GT(one.calls.load(), 0);
    EXPECT_GT(two.calls.load(), 0);
    EXPECT_EQ(0, PairedSink::s_nMismatched.load());
}

// The sink calls the library: its log points print to standard output, a change
// of the sink from inside is refused, and nothing waits for itself.
struct ReenteringSink {
    std::atomic<long> calls{0};
    std::atomic<int> refused{0};
    ISensorController* ctrl = nullptr;

    static void sink(int, const char*, const char*, int, const char*, void* context) {
        ReenteringSink* self = static_cast<ReenteringSink*>(context);
        ++self->calls;
        int value = 0;
        self->ctrl->doIaCmd(KEY_BRIGHTNESS, 1, &value);  // logs two debug lines
        SNS_DBG("nested-line\n");
        if (!setSensorLogSink(nullptr, nullptr)) ++self->refused;
    }
};

TEST_F(LogSinkTest, SinkThatLogsBackIntoTheLibraryDoesNotDeadlock) {
    testsupport::setDebugSign("6\n");
    EXPECT_TRUE(setSensorLogSink(nullptr, nullptr)) << "removing no sink";
    ReenteringSink sink;
    sink.ctrl = ctrl.get();
    ASSERT_TRUE(setSensorLogSink(&ReenteringSink::sink, &sink));

    StdoutCapture capture;
    capture.start();
    std::thread other([] {
        for (int i = 0; i < 200; ++i) SNS_DBG("outer-line\n");
    });
    for (int i = 0; i < 200; ++i) SNS_DBG("outer-line\n");
    other.join();
    // Removing it while no line is under way works.
    EXPECT_TRUE(setSensorLogSink(nullptr, nullptr));
    SNS_DBG("after-line\n");
    const std::string console = capture.stop();

    EXPECT_EQ(400, sink.calls.load()) << "only the outer lines reach the sink";
    EXPECT_EQ(400, sink.refused.load());
    EXPECT_EQ(0u, count(console, "outer-line"));
    EXPECT_EQ(400u, count(console, "nested-line"));
    EXPECT_EQ(800u, count(console, "cmd:34 dir:1"));  // the gate's begin and end lines
    EXPECT_EQ(1u, count(console, "after-line"));
}

}  // namespace
