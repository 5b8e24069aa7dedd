// Tests of the sensor thread's pass: time windows, day/night rule, LPR sequence,
// the pause, busy bits and the mutex, and a stress run against client calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "Console.h"
#include "GThread.h"
#include "ISensorControllerTestAccess.h"
#include "ModuleConfigure.h"
#include "SchemeFixture.h"
#include "ia_ioctrl.h"

using ::testing::HasSubstr;

using namespace schemetest;
using testsupport::printed;
using testsupport::setDebugSign;

namespace {

class SensorThreadTest : public SchemeTest {
protected:
    // Runs one pass on another thread; fails the test when it does not return in
    // time (then releases the held ISP command, so that a stuck pass can end).
    void passReturnsPromptly() {
        auto pass = std::async(std::launch::async, [this] { return ctrl->sensorThread(); });
        bool returned = pass.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!returned) host::ispRelease();
        EXPECT_TRUE(returned) << "the pass blocked";
        EXPECT_EQ(0, pass.get());
    }
};

// ---- judgeCurScheme ----

struct WindowCase {
    int hour;
    int minute;
    int scheme;
    int schedule;
};

struct WindowTable {
    const char* name;
    std::vector<std::vector<KeyVal>> schemes;
    std::vector<WindowCase> cases;
    std::vector<KeyVal> factory = factoryList();
};

TEST_F(SensorThreadTest, JudgeCurSchemeTakesTheFirstWindowThatCoversTheTime) {
    const std::vector<WindowTable> tables = {
        {"day 07:00-19:00, evening 19:00-23:59",
         {windowed(7, 0, 19, 0), windowed(19, 0, 23, 59), windowed(0, 0, 0, 0)},
         {{6, 59, 0, 0}, {7, 0, 0, 1}, {18, 59, 0, 1}, {19, 0, 1, 1}, {23, 58, 1, 1}, {23, 59, 0, 0}}},
        {"overlap 10:00-14:00 / 12:00-24:00, across midnight 22:00-06:00",
         {windowed(0, 0, 0, 0), windowed(10, 0, 14, 0), windowed(12, 0, 24, 0), windowed(22, 0, 6, 0)},
         {{12, 30, 1, 1}, {14, 0, 2, 1}, {23, 59, 2, 1}, {5, 0, 0, 0}, {0, 0, 0, 0}}},
        // Compared unsigned: a negative start hour is a huge start and never reached.
        {"negative start hour", {windowed(0, 0, 0, 0), windowed(-1, 0, 10, 0)}, {{9, 0, 0, 0}}},
        // Only the user schemes own windows; the factory slot's is never visited.
        {"factory slot 10:00-12:00",
         {windowed(0, 0, 0, 0), windowed(0, 0, 0, 0)},
         {{11, 0, 0, 0}},
         windowed(10, 0, 12, 0)},
    };
    for (const WindowTable& table : tables) {
        SCOPED_TRACE(table.name);
        build(static_cast<uint32_t>(table.schemes.size()), table.schemes, table.factory);
        for (const WindowCase& c : table.cases) {
            SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
            host::clockSet(c.hour, c.minute);
            int nScheme = -7;
            int nSchedule = -7;
            EXPECT_EQ(SNS_SUCCESS, ctrl->judgeCurScheme(nScheme, nSchedule));
            EXPECT_EQ(c.scheme, nScheme);
            EXPECT_EQ(c.schedule, nSchedule);
        }
    }
}

// ---- Time rule ----

TEST_F(SensorThreadTest, TimeRuleSwitchesNormallyToTheScheduledScheme) {
    build(2, {windowed(7, 0, 19, 0, {}, 1), windowed(19, 0, 23, 59, {{KEY_CONTRAST, 60}}, 1)});
    ASSERT_TRUE(ctrl->isSchemeByTime());

    struct Step {
        int hour, minute, scheme;
        std::vector<Pair> sets;
    };
    const std::vector<Step> steps = {
        // From no scheme at all every value is new.
        {6, 59, 0, {{34, 50}, {2353, 50}, {144, 0}, {16, 0}, {1536, 0}}},
        {7, 0, 0, {}},
        {19, 0, 1, {{2353, 60}}},
        {23, 59, 0, {{2353, 50}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.hour) + ":" + std::to_string(step.minute));
        host::clockSet(step.hour, step.minute);
        host::clearTrace();
        EXPECT_EQ(0, ctrl->sensorThread());
        EXPECT_EQ(step.scheme, ctrl->getCurScheme());
        EXPECT_EQ(step.sets, ispSets());
        EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
    }
    EXPECT_EQ(255u, ISensorControllerTestAccess::lastSchedule(*ctrl));  // written by the LPR branches only
}

TEST_F(SensorThreadTest, PassPausesOneSecondAndPrintsTheSwitch) {
    build(2, {windowed(7, 0, 19, 0, {}, 1), windowed(19, 0, 23, 59, {}, 1)});
    host::clockSet(20, 0);
    setDebugSign("6\n");
    std::string out = printed([&] { ctrl->sensorThread(); });
    EXPECT_THAT(out, HasSubstr("SCHEME: auto switch_to(1)\n"));

    std::vector<host::TraceEvent> waits = host::waits();
    ASSERT_EQ(1u, waits.size());
    EXPECT_EQ(1, waits[0].seconds);
    EXPECT_EQ(0, waits[0].microseconds);
}

TEST_F(SensorThreadTest, FixedSchemeModeNeverSwitches) {
    build(2, {windowed(7, 0, 19, 0, {}, 0), windowed(19, 0, 23, 59, {}, 0)});
    host::ispSetDNState(0, 2);
    host::clockSet(20, 0);
    makeCurrent(0);
    ctrl->sensorThread();
    EXPECT_EQ(0, ctrl->getCurScheme());
    EXPECT_TRUE(host::ispCalls().empty());  // not even a day/night query
}

TEST_F(SensorThreadTest, NeitherRuleSwitchesToTheSchemeAlreadyCurrent) {
    struct Case {
        const char* name;
        int mode;
        int hour;  // scheme 0's window is 07:00-19:00
        int state;
    } cases[] = {{"day/night, day", 2, 20, 0}, {"time, in scheme 0's window", 1, 8, 2}, {"time, no window", 1, 20, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(2, {windowed(7, 0, 19, 0, {}, c.mode), windowed(0, 0, 0, 0, {{KEY_BRIGHTNESS, 70}})});
        host::clockSet(c.hour, 0);
        host::ispSetDNState(0, c.state);
        makeCurrent(1);
        makeCurrent(0);
        ASSERT_EQ(1, ctrl->getLastScheme());
        ctrl->sensorThread();
        EXPECT_EQ(0, ctrl->getCurScheme());
        EXPECT_EQ(1, ctrl->getLastScheme()) << "a switch was made";
        EXPECT_TRUE(ispSets().empty());
    }
}

// ---- Day/night rule ----

TEST_F(SensorThreadTest, DayNightRuleSelectsSchemeZeroOnlyForStateZero) {
    build(2, {windowed(0, 0, 0, 0, {}, 2), schemeWith({{KEY_BRIGHTNESS, 70}})});
    ASSERT_TRUE(ctrl->isSchemeByDN());

    struct Step {
        const char* name;
        int state;
        bool queryFails;
        int scheme;
        bool switched;
    };
    const std::vector<Step> steps = {
        {"night", 2, false, 1, true},       {"still night", 2, false, 1, false}, {"day", 0, false, 0, true},
        {"night again", 1, false, 1, true}, {"failed query", 2, true, 0, true},
    };
    makeCurrent(0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        host::ispSetDNState(0, step.state);
        host::ispClearFailures();
        if (step.queryFails) host::ispInjectFailure(0, IA_CMD_DN_STATE, IA_CMD_OPT_GET, -3);
        host::clearTrace();
        ctrl->sensorThread();
        EXPECT_EQ(step.scheme, ctrl->getCurScheme());
        std::vector<Pair> sets = ispSets();
        EXPECT_EQ(step.switched, !sets.empty());
        if (step.switched) {
            EXPECT_EQ(sets, (std::vector<Pair>{{34, step.scheme == 1 ? 70 : 50}}));
        }
        // One query per pass.
        EXPECT_EQ(1u, host::ispCalls(IA_CMD_OPT_GET).size());
    }
}

TEST_F(SensorThreadTest, GetDNStateReportsTheIspAnswer) {
    host::ispSetDNState(0, 2);
    int state = 0;
    EXPECT_TRUE(ctrl->getDNState(state));
    EXPECT_EQ(2, state);

    host::ispInjectFailure(0, IA_CMD_DN_STATE, IA_CMD_OPT_GET, 5);
    state = 9;
    EXPECT_FALSE(ctrl->getDNState(state));
    EXPECT_EQ(9, state);
}

// ---- LPR mode ----

// Schemes 0 and 1 without a window, 2 with 10:00-12:00, 3 with 11:00-14:00. Schemes
// 1 to 3 store day/night mode 2 and brightness 60; scheme 3 differs from 2 only
// in its contrast.
std::vector<std::vector<KeyVal>> lprSchemes() {
    return {windowed(0, 0, 0, 0, {}, 1), windowed(0, 0, 0, 0, {{KEY_DN_MODE, 2}, {KEY_BRIGHTNESS, 60}}),
            windowed(10, 0, 12, 0, {{KEY_DN_MODE, 2}, {KEY_BRIGHTNESS, 60}}),
            windowed(11, 0, 14, 0, {{KEY_DN_MODE, 2}, {KEY_BRIGHTNESS, 60}, {KEY_CONTRAST, 70}})};
}

TEST_F(SensorThreadTest, LprModeFallsBackOnDayNightAndForcesTheFirstWindowSwitch) {
    ISensorControllerTestAccess::setLprMode(*ctrl, true);
    build(4, lprSchemes());
    ASSERT_TRUE(ctrl->isSchemeByTime());
    host::ispSetDNState(0, 2);

    struct Step {
        const char* name;
        int hour, minute, state;
        int scheme;
        uint32_t lastSchedule;
        std::vector<Pair> sets;
    };
    const std::vector<Pair> allOfScheme1WithDnOff = {{34, 60}, {2353, 50}, {144, 0}, {16, 0}, {1536, 0}};
    const std::vector<Pair> allOfScheme2 = {{34, 60}, {2353, 50}, {144, 2}, {16, 0}, {1536, 0}};
    const std::vector<Pair> allOfScheme0 = {{34, 50}, {2353, 50}, {144, 0}, {16, 0}, {1536, 0}};
    const std::vector<Step> steps = {
        {"no window, night: LPR switch", 9, 0, 2, 1, 0, allOfScheme1WithDnOff},
        {"same again: nothing", 9, 30, 2, 1, 0, {}},
        {"no window, day: LPR switch back", 9, 40, 0, 0, 0, allOfScheme0},
        {"no window, night again: LPR switch", 9, 50, 1, 1, 0, allOfScheme1WithDnOff},
        {"window of scheme 2 opens: forced switch", 10, 30, 2, 2, 1, allOfScheme2},
        {"still in the window: nothing", 10, 45, 2, 2, 1, {}},
        {"window's scheme becomes 3: normal switch", 12, 30, 2, 3, 1, {{2353, 70}}},
        {"no window, day: LPR switch", 15, 0, 0, 0, 0, allOfScheme0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        host::clockSet(step.hour, step.minute);
        host::ispSetDNState(0, step.state);
        host::clearTrace();
        ctrl->sensorThread();
        EXPECT_EQ(step.scheme, ctrl->getCurScheme());
        EXPECT_EQ(step.lastSchedule, ISensorControllerTestAccess::lastSchedule(*ctrl));
        EXPECT_EQ(step.sets, ispSets());
        EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
    }
    // The LPR switch sent day/night mode 0 from a copy; the scheme keeps its own.
    EXPECT_EQ(2, recorded(1, KEY_DN_MODE));
}

TEST_F(SensorThreadTest, LprModeForcesTheSwitchDirectlyAfterStart) {
    ISensorControllerTestAccess::setLprMode(*ctrl, true);
    build(4, lprSchemes());
    ASSERT_TRUE(ctrl->setParamScheme(2));
    host::clearTrace();
    ASSERT_EQ(255u, ISensorControllerTestAccess::lastSchedule(*ctrl));

    host::clockSet(10, 30);
    ctrl->sensorThread();
    // Scheme 2 is already current, yet every value is sent again.
    EXPECT_EQ(2, ctrl->getCurScheme());
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{34, 60}, {2353, 50}, {144, 2}, {16, 0}, {1536, 0}}));
    EXPECT_EQ(1u, ISensorControllerTestAccess::lastSchedule(*ctrl));
}

// ---- Busy bits and the mutex ----

// Day/night mode at night with scheme 0 current: a free pass switches to scheme 1.
// Scheme 2 has its own brightness so that switching to it sends key 34.
class SensorThreadBusyTest : public SensorThreadTest {
protected:
    void SetUp() override {
        SensorThreadTest::SetUp();
        build(3, {windowed(0, 0, 0, 0, {}, 2), schemeWith({{KEY_CONTRAST, 60}}), schemeWith({{KEY_BRIGHTNESS, 80}})});
        makeCurrent(0);
        host::ispSetDNState(0, 2);
    }
};

struct Blocker {
    const char* name;
    std::function<void(ISensorController&)> prepare;    // before key 34 is held
    std::function<void(ISensorController&)> operation;  // sends key 34, which the test holds
    uint32_t busyBits;                                  // raised while it is held
    int schemeWhileHeld;
};

TEST_F(SensorThreadBusyTest, PassSwitchesNothingWhileAnotherOperationIsUnderWay) {
    auto nothing = [](ISensorController&) {};
    const std::vector<Blocker> blockers = {
        {"switch without the mutex", nothing, [](ISensorController& c) { c.switch_to(2, false); }, switching_flag, 2},
        {"scheme selection", nothing, [](ISensorController& c) { c.setParamScheme(2); }, switching_flag, 2},
        {"reload of the saved scheme",
         [](ISensorController& c) {
             KeyVal changed{KEY_BRIGHTNESS, 90};
             c.setParameters(&changed, 1, true);  // recorded, not saved
         },
         [](ISensorController& c) { c.resetToLastParameters(); }, restoring_flag, 0},
        {"restore of one key", nothing, [](ISensorController& c) { c.restore(KEY_BRIGHTNESS); }, 0, 0},
    };
    for (const Blocker& blocker : blockers) {
        SCOPED_TRACE(blocker.name);
        makeCurrent(0);
        blocker.prepare(*ctrl);
        host::clearTrace();
        host::ispHold(KEY_BRIGHTNESS);
        std::thread client(blocker.operation, std::ref(*ctrl));
        ASSERT_TRUE(host::ispWaitUntilHeld(20000));
        EXPECT_EQ(blocker.busyBits, ctrl->getFlags() & SNS_FLAGS_BUSY);

        passReturnsPromptly();
        EXPECT_EQ(blocker.schemeWhileHeld, ctrl->getCurScheme());

        host::ispRelease();
        client.join();
        EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
        // The held call is the only ISP set: the pass sent nothing.
        EXPECT_EQ(1u, ispSets().size());

        // Free again, the next pass switches.
        ctrl->sensorThread();
        EXPECT_EQ(1, ctrl->getCurScheme());
    }
}

TEST_F(SensorThreadBusyTest, ClientOperationWaitsForTheThreadsSwitch) {
    // The thread's switch from scheme 0 to 1 sends contrast 60; it is held there.
    host::ispHold(KEY_CONTRAST);
    std::thread pass([this] { ctrl->sensorThread(); });
    ASSERT_TRUE(host::ispWaitUntilHeld(20000));
    ASSERT_EQ(1, ctrl->getCurScheme());

    std::atomic<bool> restored(false);
    std::thread client([&] {
        EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
        restored = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(restored.load()) << "the restore ran in the middle of the switch";

    host::ispRelease();
    pass.join();
    client.join();
    // The switch's value first, then the restore's.
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{2353, 60}, {34, 50}}));
}

// ---- The running thread, started by init ----

// A device tree whose style yields the fixture's factory list, a module
// configuration and the stored version 8, so that init keeps the scheme files
// the test writes. The controller's own thread runs the passes.
class StartedThreadTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        testsupport::writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml",
                                     testsupport::styleDocumentOf(factoryList()));
        testsupport::writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                                     "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeMachineInfo(1);
        testsupport::writeVersionFile(8);
    }

    void TearDown() override {
        if (ctrl) ctrl->uinit();
        ctrl.reset();
        DeviceRootTest::TearDown();
    }

    // Writes the scheme files and starts a controller with as many schemes.
    void start(const std::vector<std::vector<KeyVal>>& files) {
        for (size_t s = 0; s < files.size(); ++s) writeSchemeFile(static_cast<int>(s), files[s]);
        ctrl.reset(new ISensorController());
        ASSERT_TRUE(ctrl->init(testsupport::moduleConfigWithSchemes(static_cast<int>(files.size()))));
        ASSERT_EQ(files.size(), ctrl->getSysConfig().nSchemeSum);
        ASSERT_TRUE(ctrl->getSensorThreadObject()->isRunning());
    }

    // Waits until the condition holds; false after the deadline.
    static bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    int32_t recorded(uint32_t scheme, uint32_t key) const { return testsupport::recordedValue(*ctrl, scheme, key); }

    std::unique_ptr<ISensorController> ctrl;
};

TEST_F(StartedThreadTest, RunningThreadFollowsTheDayNightState) {
    host::ispSetDNState(0, 0);
    start({windowed(0, 0, 0, 0, {}, 2), schemeWith({{KEY_BRIGHTNESS, 70}})});
    ASSERT_TRUE(ctrl->isSchemeByDN());
    EXPECT_EQ(0, ctrl->getCurScheme());

    host::ispSetDNState(0, 2);
    EXPECT_TRUE(eventually([this] { return ctrl->getCurScheme() == 1; }));
    EXPECT_TRUE(eventually([] { return host::ispValue(0, KEY_BRIGHTNESS) == 70; }));
    host::ispSetDNState(0, 0);
    EXPECT_TRUE(eventually([this] { return ctrl->getCurScheme() == 0; }));
}

// While the reset holds resetting_flag (here: held in its switch to the factory
// slot), the thread's passes run back to back without their pause and switch
// nothing, though the day/night state asks for another scheme.
TEST_F(StartedThreadTest, PassesDuringAResetSkipThePauseAndSwitchNothing) {
    host::ispSetDNState(0, 2);
    start({windowed(0, 0, 0, 0, {}, 2), schemeWith({{KEY_BRIGHTNESS, 70}})});
    ASSERT_EQ(1, ctrl->getCurScheme());

    host::ispHold(KEY_BRIGHTNESS);  // the factory value 50 replaces 70
    std::thread reset([this] { EXPECT_TRUE(ctrl->resetParameters()); });
    ASSERT_TRUE(host::ispWaitUntilHeld(20000));
    ASSERT_TRUE(ctrl->getFlags() & resetting_flag);
    auto queries = [] { return host::ispCalls(IA_CMD_OPT_GET).size(); };
    // A pass that began before the reset may still have paused; count from the next one.
    host::clearTrace();
    EXPECT_TRUE(eventually([&] { return queries() >= 1; }));
    host::clearTrace();
    EXPECT_TRUE(eventually([&] { return queries() >= 3; }));
    EXPECT_TRUE(host::waits().empty());
    EXPECT_EQ(2, ctrl->getCurScheme());  // still the factory slot

    host::ispRelease();
    reset.join();
    EXPECT_EQ(0, ctrl->getCurScheme());
    EXPECT_EQ(inited_flag, ctrl->getFlags());
}

// The controller's thread runs against client threads that write values, select
// schemes, reload, restore, save and switch automatic selection on and off,
// while the clock moves between the windows. Nothing may deadlock, no busy bit
// may stay raised, and at the end the ISP holds exactly the current scheme's
// values: no switch interleaved with another or with a client.
TEST_F(StartedThreadTest, StressThreadAgainstClientCalls) {
    start({windowed(0, 0, 8, 0, {{KEY_BRIGHTNESS, 40}}, 1),
           windowed(8, 0, 16, 0, {{KEY_BRIGHTNESS, 60}, {KEY_CONTRAST, 61}, {KEY_SCHEME_MODE, 1}}),
           windowed(16, 0, 24, 0, {{KEY_BRIGHTNESS, 80}, {KEY_EXPOSE_MODE, 1}, {KEY_SCHEME_MODE, 1}})});
    ASSERT_TRUE(ctrl->isSchemeByTime());

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<bool> stop(false);
    std::thread clock([&] {
        for (int i = 0; !stop.load(); ++i) {
            host::clockSet((i * 5) % 24, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto client = [&](unsigned seed) {
        std::mt19937 random(seed);
        int nOps = 0;
        while (std::chrono::steady_clock::now() < until || nOps < 50) {
            switch (random() % 8) {
                case 0:
                    EXPECT_TRUE(ctrl->setParamScheme(static_cast<int>(random() % 3)));
                    break;
                case 1:
                    EXPECT_TRUE(ctrl->resetToLastParameters());
                    break;
                case 2:
                    EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
                    break;
                case 3:
                    EXPECT_TRUE(ctrl->setParamMode(static_cast<int>(random() % 2)));
                    break;
                case 4:
                    EXPECT_EQ(0, ctrl->setParameter(KEY_BRIGHTNESS, 30 + static_cast<int>(random() % 60), true));
                    break;
                case 5:
                    EXPECT_EQ(0, ctrl->setParameter(KEY_SCHEME_END_HOUR, 8 + static_cast<int>(random() % 17), true));
                    break;
                case 6:
                    ctrl->flush();
                    break;  // refused (507) for a window the writes made empty
                default: {
                    int n = -1;
                    EXPECT_TRUE(ctrl->getParamScheme(n));
                    EXPECT_TRUE(n >= 0 && n <= 2) << n;
                    break;
                }
            }
            ++nOps;
        }
    };
    std::thread clientA(client, 1u);
    std::thread clientB(client, 2u);
    clientA.join();
    clientB.join();
    stop = true;
    clock.join();
    // No pass switches after this returns.
    ASSERT_TRUE(ctrl->setParamMode(0));

    EXPECT_EQ(inited_flag, ctrl->getFlags());
    const int cur = ctrl->getCurScheme();
    ASSERT_TRUE(cur >= 0 && cur <= 2) << cur;
    for (uint32_t key : sentKeys()) {
        SCOPED_TRACE("key " + std::to_string(key));
        EXPECT_EQ(recorded(static_cast<uint32_t>(cur), key), host::ispValue(0, key));
    }
}

}  // namespace
