// The switch journal and the decision view: every cause recorded with its
// inputs (windows across midnight included), the keys sent and the failing key,
// start-up and reset switches end to end, the ring's wrap at 64, and the
// decision shown matching the switch the sensor thread then makes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFiles.h"
#include "ModuleConfigure.h"
#include "SchemeFixture.h"
#include "VideoStreamModule.h"
#include "ia_ioctrl.h"

using namespace schemetest;

namespace {

const int kNone = -1;  // an input the entry must not carry

class JournalTest : public SchemeTest {
protected:
    // A new controller (its journal empty), LPR mode as given, with a built store.
    void fresh(uint32_t schemeSum, const std::vector<std::vector<KeyVal>>& files, bool lpr = false) {
        ISensorControllerTestAccess::releaseStore(*ctrl);
        ISensorControllerTestAccess::releaseKeyCmdMap(*ctrl);
        ctrl.reset(new ISensorController());
        ISensorControllerTestAccess::setLprMode(*ctrl, lpr);
        build(schemeSum, files);
    }

    std::vector<SensorSwitchEntry> journal() const {
        std::vector<SensorSwitchEntry> entries;
        EXPECT_TRUE(ctrl->getSwitchJournal(entries));
        return entries;
    }

    // The latest entry; fails the test when there is none.
    SensorSwitchEntry latest() const {
        std::vector<SensorSwitchEntry> entries = journal();
        if (entries.empty()) {
            ADD_FAILURE() << "the journal is empty";
            return SensorSwitchEntry{};
        }
        return entries.back();
    }

    u32 recorded() const {
        std::vector<SensorSwitchEntry> entries = journal();
        return entries.empty() ? 0 : entries.back().nNumber;
    }
};

// What an entry of the sensor thread must say.
struct ThreadCase {
    const char* name;
    uint32_t schemeSum;
    std::vector<std::vector<KeyVal>> files;
    bool lpr;
    int current;  // made current before the pass (forced, recorded as a direct switch)
    int hour, minute;
    int dnState;
    bool dnQueryFails;
    // Expected entry.
    int to;
    u32 cause, kind, mode;
    int clock;                   // kNone: no clock
    int windowStart, windowEnd;  // kNone: no window
    bool covers;
    int dnInput;  // kNone: no day/night state
    bool dnRead;
};

TEST_F(JournalTest, SensorThreadSwitchesCarryTheirCauseAndInputs) {
    // One case a row: the set-up, then the entry expected.
    // clang-format off
    const std::vector<ThreadCase> cases = {
        {"time window",
         2, {windowed(7, 0, 19, 0, {}, 1), windowed(19, 0, 23, 59, {{KEY_CONTRAST, 60}}, 1)}, false, 0, 20, 15, 0, false,
         1, SWITCH_CAUSE_TIME_WINDOW, SWITCH_KIND_NORMAL, SCHEME_MODE_TIME, 2015, 1900, 2359, true, kNone, false},
        {"window 22:00-06:00 covers nothing at 23:00",
         2, {windowed(7, 0, 19, 0, {}, 1), windowed(22, 0, 6, 0, {{KEY_CONTRAST, 60}}, 1)}, false, 1, 23, 0, 0, false,
         0, SWITCH_CAUSE_NO_WINDOW, SWITCH_KIND_NORMAL, SCHEME_MODE_TIME, 2300, 700, 1900, false, kNone, false},
        {"window 22:00-06:00 covers nothing at 05:00",
         2, {windowed(7, 0, 19, 0, {}, 1), windowed(22, 0, 6, 0, {{KEY_CONTRAST, 60}}, 1)}, false, 1, 5, 0, 0, false,
         0, SWITCH_CAUSE_NO_WINDOW, SWITCH_KIND_NORMAL, SCHEME_MODE_TIME, 500, 700, 1900, false, kNone, false},
        {"day/night state 2",
         2, {windowed(0, 0, 0, 0, {}, 2), windowed(0, 0, 0, 0, {{KEY_BRIGHTNESS, 70}}, 2)}, false, 0, 12, 0, 2, false,
         1, SWITCH_CAUSE_DAY_NIGHT, SWITCH_KIND_NORMAL, SCHEME_MODE_DAY_NIGHT, kNone, kNone, kNone, false, 2, true},
        {"day/night query fails",
         2, {windowed(0, 0, 0, 0, {}, 2), windowed(0, 0, 0, 0, {{KEY_BRIGHTNESS, 70}}, 2)}, false, 1, 12, 0, 2, true,
         0, SWITCH_CAUSE_DAY_NIGHT, SWITCH_KIND_NORMAL, SCHEME_MODE_DAY_NIGHT, kNone, kNone, kNone, false, 0, false},
        {"LPR, no window: day/night state",
         2, {windowed(7, 0, 8, 0, {}, 1), windowed(8, 0, 9, 0, {{KEY_DN_MODE, 2}}, 1)}, true, 0, 12, 30, 3, false,
         1, SWITCH_CAUSE_LPR_DAY_NIGHT, SWITCH_KIND_LPR, SCHEME_MODE_TIME, 1230, 800, 900, false, 3, true},
        {"LPR, first window after start: forced",
         3, {windowed(7, 0, 8, 0, {}, 1), windowed(8, 0, 9, 0, {}, 1), windowed(9, 0, 24, 0, {{KEY_CONTRAST, 40}}, 1)},
         true, 0, 23, 59, 0, false,
         2, SWITCH_CAUSE_TIME_WINDOW, SWITCH_KIND_FORCED, SCHEME_MODE_TIME, 2359, 900, 2400, true, kNone, false},
    };
    // clang-format on
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.schemeSum, c.files, c.lpr);
        makeCurrent(c.current);
        host::clockSet(c.hour, c.minute);
        // The clock runs: each read of it is a second later than the one before.
        host::clockTick(1);
        host::ispSetDNState(0, c.dnState);
        host::ispClearFailures();
        if (c.dnQueryFails) host::ispInjectFailure(0, IA_CMD_DN_STATE, IA_CMD_OPT_GET, -1);
        host::clearTrace();
        ASSERT_EQ(0, ctrl->sensorThread());
        ASSERT_EQ(2u, recorded()) << "one direct switch, then the pass's";

        const SensorSwitchEntry e = latest();
        EXPECT_EQ(2u, e.nNumber);
        EXPECT_EQ(c.current, e.nFrom);
        EXPECT_EQ(c.to, e.nTo);
        EXPECT_EQ(c.to, ctrl->getCurScheme());
        EXPECT_EQ(c.cause, e.nCause) << sensorSwitchCauseName(e.nCause);
        EXPECT_EQ(c.kind, e.nKind) << sensorSwitchKindName(e.nKind);
        EXPECT_EQ(c.mode, e.nSchemeMode);
        EXPECT_EQ(c.lpr, e.bLprMode);
        EXPECT_EQ(c.clock != kNone, e.bClock);
        if (c.clock != kNone) {
            EXPECT_EQ(static_cast<u32>(c.clock), e.nClock);
            // The entry's time is the clock the rule read, the pass's first read
            // of it, not a later one.
            EXPECT_EQ(c.hour, e.stTime.nHour);
            EXPECT_EQ(c.minute, e.stTime.nMinute);
            EXPECT_EQ(0, e.stTime.nSecond);
        }
        EXPECT_EQ(c.windowStart != kNone, e.bWindow);
        if (c.windowStart != kNone) {
            EXPECT_EQ(static_cast<u32>(c.windowStart), e.nWindowStart);
            EXPECT_EQ(static_cast<u32>(c.windowEnd), e.nWindowEnd);
            EXPECT_EQ(c.covers, e.bWindowCovers);
        }
        EXPECT_EQ(c.dnInput != kNone, e.bDNState);
        if (c.dnInput != kNone) {
            EXPECT_EQ(c.dnInput, e.nDNState);
            EXPECT_EQ(c.dnRead, e.bDNStateRead);
        }
        EXPECT_EQ(-1, e.nRequested);
        // Every key of the fixture reaches the ISP as one set call.
        EXPECT_EQ(ispSets().size(), e.nKeysSent);
        EXPECT_GT(e.nKeysSent, 0u);
        EXPECT_EQ(0, e.nResult);
        EXPECT_EQ(0u, e.nFailingKey);
    }
    host::ispClearFailures();
}

TEST_F(JournalTest, ClientAndDirectSwitchesWithTheirResults) {
    // Refused: by the client check (99), and by the switch itself before there
    // is a store. Neither is recorded, and the cause the client prepared is not
    // left for the next switch.
    EXPECT_FALSE(ctrl->setParamScheme(99));
    EXPECT_FALSE(ctrl->setParamScheme(0));
    EXPECT_EQ(0u, recorded());
    build(3, {windowed(0, 0, 0, 0), windowed(0, 0, 0, 0, {{KEY_CONTRAST, 60}, {KEY_EXPOSE_MODE, 1}}),
              windowed(0, 0, 0, 0, {{KEY_BRIGHTNESS, 20}})});

    ASSERT_EQ(0, ctrl->switch_to(0, true));
    ASSERT_TRUE(ctrl->setParamScheme(1));
    // A handler failure: the key's handler is called and fails, the rest of the scheme is not applied.
    host::ispInjectFailure(0, KEY_BRIGHTNESS, IA_CMD_OPT_SET, -1);
    host::clearTrace();
    ASSERT_TRUE(ctrl->setParamScheme(2));
    const size_t failedSwitchSets = ispSets().size();
    host::ispClearFailures();
    ASSERT_TRUE(ctrl->setParamScheme(2));  // already current: nothing sent
    ASSERT_EQ(0, ctrl->LPR_switch_to(1));

    struct Expect {
        int from, to;
        u32 cause, kind;
        int requested;
        int result;
    };
    const std::vector<Expect> expected = {
        {-1, 0, SWITCH_CAUSE_DIRECT, SWITCH_KIND_FORCED, -1, 0},
        {0, 1, SWITCH_CAUSE_CLIENT, SWITCH_KIND_NORMAL, 1, 0},
        {1, 2, SWITCH_CAUSE_CLIENT, SWITCH_KIND_NORMAL, 2, -static_cast<int>(KEY_BRIGHTNESS)},
        {2, 2, SWITCH_CAUSE_CLIENT, SWITCH_KIND_NORMAL, 2, 0},
        {2, 1, SWITCH_CAUSE_DIRECT, SWITCH_KIND_LPR, -1, 0},
    };
    std::vector<SensorSwitchEntry> entries = journal();
    ASSERT_EQ(expected.size(), entries.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const SensorSwitchEntry& e = entries[i];
        EXPECT_EQ(i + 1, e.nNumber);
        EXPECT_EQ(expected[i].from, e.nFrom);
        EXPECT_EQ(expected[i].to, e.nTo);
        EXPECT_EQ(expected[i].cause, e.nCause);
        EXPECT_EQ(expected[i].kind, e.nKind);
        EXPECT_EQ(expected[i].requested, e.nRequested);
        EXPECT_EQ(expected[i].result, e.nResult);
        EXPECT_EQ(expected[i].result < 0 ? KEY_BRIGHTNESS : 0u, e.nFailingKey);
        EXPECT_EQ(SCHEME_MODE_FIXED, e.nSchemeMode);
        EXPECT_FALSE(e.bClock);
        EXPECT_FALSE(e.bDNState);
    }
    // The forced switch from no scheme and the LPR one send every key; the
    // failing switch counts its calls up to the failing key; the repeated one none.
    EXPECT_EQ(sentKeys().size(), entries[0].nKeysSent);
    EXPECT_EQ(2u, entries[1].nKeysSent);  // contrast and exposure mode
    EXPECT_EQ(failedSwitchSets, entries[2].nKeysSent);
    EXPECT_GE(entries[2].nKeysSent, 1u);
    EXPECT_EQ(0u, entries[3].nKeysSent);
    EXPECT_EQ(sentKeys().size(), entries[4].nKeysSent);
}

TEST_F(JournalTest, RingKeepsTheLatest64OldestFirst) {
    build(2, {windowed(0, 0, 0, 0), windowed(0, 0, 0, 0, {{KEY_CONTRAST, 60}})});
    const int kSwitches = 70;
    for (int i = 0; i < kSwitches; ++i) ASSERT_TRUE(ctrl->setParamScheme(i % 2));

    std::vector<SensorSwitchEntry> entries = journal();
    ASSERT_EQ(kSwitchJournalEntries, entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const u32 number = kSwitches - kSwitchJournalEntries + 1 + static_cast<u32>(i);
        EXPECT_EQ(number, entries[i].nNumber);
        EXPECT_EQ(static_cast<int>((number - 1) % 2), entries[i].nTo);
        EXPECT_EQ(entries[i].nTo, entries[i].nRequested);
        if (i > 0) {
            EXPECT_EQ(entries[i - 1].nTo, entries[i].nFrom);
        }
    }
}

// One step of a scenario: the inputs, and the scheme the decision must choose.
struct Step {
    int hour, minute;
    int dnState;
    int paramMode;
    int scheme;  // -1: no rule chooses
    bool switches;
};

struct Scenario {
    const char* name;
    uint32_t schemeSum;
    std::vector<std::vector<KeyVal>> files;
    bool lpr;
    std::vector<Step> steps;
};

TEST_F(JournalTest, DecisionIsTheSwitchTheNextPassMakes) {
    const std::vector<Scenario> scenarios = {
        {"time: 07:00-19:00, 19:00-23:59, 22:00-06:00",
         3,
         {windowed(7, 0, 19, 0, {}, 1), windowed(19, 0, 23, 59, {{KEY_CONTRAST, 60}}, 1),
          windowed(22, 0, 6, 0, {{KEY_BRIGHTNESS, 10}}, 1)},
         false,
         {{6, 59, 0, 1, 0, true},
          {7, 0, 0, 1, 0, false},
          {19, 0, 0, 1, 1, true},
          {23, 0, 0, 1, 1, false},
          {23, 59, 0, 1, 0, true},
          {3, 0, 0, 1, 0, false},
          {20, 0, 0, 0, -1, false},
          {20, 0, 0, 1, 1, true}}},
        {"day/night",
         2,
         {windowed(0, 0, 0, 0, {}, 2), windowed(0, 0, 0, 0, {{KEY_BRIGHTNESS, 70}}, 2)},
         false,
         {{12, 0, 0, 1, 0, true}, {12, 0, 2, 1, 1, true}, {12, 0, 2, 1, 1, false}, {12, 0, 0, 1, 0, true}}},
        {"day/night, one user scheme",
         1,
         {windowed(0, 0, 0, 0, {}, 2)},
         false,
         {{12, 0, 2, 1, 0, true}, {12, 0, 0, 1, 0, false}}},
        {"fixed", 2, {windowed(7, 0, 19, 0), windowed(19, 0, 23, 59)}, false, {{20, 0, 2, 1, -1, false}}},
        {"LPR",
         3,
         {windowed(7, 0, 8, 0, {}, 1), windowed(8, 0, 10, 0, {{KEY_CONTRAST, 60}}, 1),
          windowed(9, 0, 12, 0, {{KEY_BRIGHTNESS, 10}}, 1)},
         true,
         // Fallback 1, the same again, a window (forced), the same window, an
         // overlapping window's scheme (normal), scheme 0's window, the
         // fallback with state 0 (the schedule result changed).
         {{13, 0, 2, 1, 1, true},
          {13, 0, 2, 1, 1, false},
          {9, 30, 2, 1, 1, true},
          {9, 30, 2, 1, 1, false},
          {10, 0, 2, 1, 2, true},
          {7, 30, 2, 1, 0, true},
          {13, 0, 0, 1, 0, true}}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        fresh(sc.schemeSum, sc.files, sc.lpr);
        for (const Step& step : sc.steps) {
            SCOPED_TRACE(std::to_string(step.hour) + ":" + std::to_string(step.minute) + " state " +
                         std::to_string(step.dnState) + " param mode " + std::to_string(step.paramMode));
            host::clockSet(step.hour, step.minute);
            host::ispSetDNState(0, step.dnState);
            ASSERT_TRUE(ctrl->setParamMode(step.paramMode));

            SensorSchemeDecision d;
            ASSERT_TRUE(ctrl->getSchemeDecision(d));
            EXPECT_EQ(step.scheme, d.nScheme);
            EXPECT_EQ(step.switches, d.bSwitch);
            EXPECT_EQ(ctrl->getCurScheme(), d.nCurScheme);
            EXPECT_FALSE(d.bBusy);
            if (d.nSchemeMode == SCHEME_MODE_TIME && step.paramMode != 0) {
                // Every user scheme's window, the chosen one the first that covers the clock.
                ASSERT_EQ(sc.schemeSum, d.vecWindows.size());
                int firstCovering = -1;
                for (const SensorSchemeWindow& w : d.vecWindows) {
                    EXPECT_EQ(w.nStart <= d.nClock && d.nClock < w.nEnd, w.bCovers);
                    if (w.bCovers && firstCovering < 0) firstCovering = static_cast<int>(w.nScheme);
                }
                EXPECT_EQ(firstCovering >= 0 ? 1 : 0, d.nSchedule);
                if (firstCovering >= 0) {
                    EXPECT_EQ(firstCovering, d.nScheme);
                }
            } else {
                EXPECT_TRUE(d.vecWindows.empty());
            }

            const u32 before = recorded();
            const int currentBefore = ctrl->getCurScheme();
            ASSERT_EQ(0, ctrl->sensorThread());
            if (!d.bSwitch) {
                EXPECT_EQ(before, recorded()) << "the decision asked for no switch";
                EXPECT_EQ(currentBefore, ctrl->getCurScheme());
                continue;
            }
            ASSERT_EQ(before + 1, recorded()) << "the decision asked for a switch";
            const SensorSwitchEntry e = latest();
            EXPECT_EQ(currentBefore, e.nFrom);
            EXPECT_EQ(d.nScheme, e.nTo);
            EXPECT_EQ(d.nCause, e.nCause);
            EXPECT_EQ(d.nKind, e.nKind);
            EXPECT_EQ(d.nSchemeMode, e.nSchemeMode);
            EXPECT_EQ(d.bClock, e.bClock);
            EXPECT_EQ(d.nClock, e.nClock);
            EXPECT_EQ(d.bDNState, e.bDNState);
            EXPECT_EQ(d.nDNState, e.nDNState);
            EXPECT_EQ(d.bWindow, e.bWindow);
            EXPECT_EQ(d.nWindowStart, e.nWindowStart);
            EXPECT_EQ(d.nWindowEnd, e.nWindowEnd);
        }
    }
}

TEST_F(JournalTest, DecisionDetailsOfTheDayNightRuleAndSwitchingOff) {
    build(1, {windowed(0, 0, 0, 0, {}, 2)});
    host::ispSetDNState(0, 2);
    SensorSchemeDecision d;
    ASSERT_TRUE(ctrl->getSchemeDecision(d));
    EXPECT_EQ(SCHEME_MODE_DAY_NIGHT, d.nSchemeMode);
    EXPECT_TRUE(d.bDNState);
    EXPECT_TRUE(d.bDNStateRead);
    EXPECT_EQ(2, d.nDNState);
    EXPECT_TRUE(d.bSingleScheme);
    EXPECT_EQ(0, d.nScheme);
    EXPECT_FALSE(d.bClock);
    EXPECT_EQ(1u, d.nSchemeSum);

    // Switching off: the pass reads nothing, so neither does the decision.
    ASSERT_TRUE(ctrl->setParamMode(0));
    host::clearTrace();
    ASSERT_TRUE(ctrl->getSchemeDecision(d));
    EXPECT_EQ(0, d.nParamMode);
    EXPECT_FALSE(d.bDNState);
    EXPECT_FALSE(d.bSwitch);
    EXPECT_EQ(-1, d.nScheme);
    EXPECT_TRUE(host::ispCalls().empty());
}

// The decision holds the controller mutex: asked while a setParameter waits
// inside the ISP, it waits until that write is done, and then sees its result.
TEST_F(JournalTest, DecisionWaitsForAClientCallInsideTheIsp) {
    fresh(2, {windowed(0, 0, 24, 0, {}, 1), windowed(0, 0, 0, 0, {}, 1)});
    host::clockSet(12, 0);
    host::ispHold(KEY_BRIGHTNESS);
    std::thread write([&] { ctrl->setParameter(KEY_BRIGHTNESS, 33, true); });
    ASSERT_TRUE(host::ispWaitUntilHeld(5000));
    std::atomic<bool> decided(false);
    std::thread decide([&] {
        SensorSchemeDecision d;
        ctrl->getSchemeDecision(d);
        decided = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(decided.load()) << "the decision ran while a client call held the mutex";
    host::ispRelease();
    write.join();
    decide.join();
    EXPECT_TRUE(decided.load());
}

// ---- Start-up and reset, end to end ----

class StartedJournalTest : public testsupport::DeviceRootTest {
protected:
    void TearDown() override {
        if (ctrl) {
            ctrl->uinit();
            ctrl.reset();
        }
        DeviceRootTest::TearDown();
    }

    // A style with the scheme keys (mode and window as given) and two plain keys.
    void layOutTree(int deviceType, int mode, int endHour) {
        const std::vector<KeyVal> settings = {{KEY_SCHEME_MODE, static_cast<s32>(mode)},
                                              {KEY_SCHEME_START_HOUR, 0},
                                              {KEY_SCHEME_START_MIN, 0},
                                              {KEY_SCHEME_END_HOUR, static_cast<s32>(endHour)},
                                              {KEY_SCHEME_END_MIN, 0},
                                              {KEY_BRIGHTNESS, 50},
                                              {KEY_SATURATION, 55}};
        testsupport::writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml",
                                     testsupport::styleDocumentOf(settings));
        testsupport::writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                                     "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeMachineInfo(deviceType);
    }

    std::vector<SensorSwitchEntry> journal() const {
        std::vector<SensorSwitchEntry> entries;
        ctrl->getSwitchJournal(entries);
        return entries;
    }

    VideoStreamModule video;
    std::unique_ptr<ISensorController> ctrl;
};

TEST_F(StartedJournalTest, StartUpAndFactoryResetSwitchesAreRecorded) {
    struct Expect {
        int from, to;
        u32 cause, kind;
        u32 keys;
    };
    struct Case {
        const char* name;
        int deviceType, mode, endHour;
        std::vector<Expect> entries;
    } cases[] = {
        // A first start outside LPR mode fixes the scheme mode at 0: init starts
        // in scheme 0; the reset applies the factory slot (nothing differs) and
        // its init starts in scheme 0 again.
        {"fixed",
         1,
         2,
         24,
         {{-1, 0, SWITCH_CAUSE_STARTUP, SWITCH_KIND_NORMAL, 2},
          {0, 2, SWITCH_CAUSE_RESET, SWITCH_KIND_NORMAL, 0},
          {-1, 0, SWITCH_CAUSE_RESET, SWITCH_KIND_NORMAL, 2}}},
        // LPR by time, no window covers anything (00:00-00:00): the first pass
        // falls back on the day/night state; the reset's restart switches
        // nothing, and scheme 0 becomes current without a value sent.
        {"LPR by time",
         8,
         1,
         0,
         {{-1, 0, SWITCH_CAUSE_LPR_DAY_NIGHT, SWITCH_KIND_LPR, 2},
          {0, 2, SWITCH_CAUSE_RESET, SWITCH_KIND_NORMAL, 0},
          {-1, 0, SWITCH_CAUSE_RESET, SWITCH_KIND_INDEX_ONLY, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        layOutTree(k.deviceType, k.mode, k.endHour);
        for (int s = 0; s < 2; ++s) std::filesystem::remove(testsupport::hostPath(testsupport::schemeFilePath(s)));
        host::ispSetDNState(0, 0);
        ctrl.reset(new ISensorController());
        ctrl->setVideoStreamModule(&video);
        ASSERT_TRUE(ctrl->init(testsupport::moduleConfigWithSchemes(2)));
        ASSERT_TRUE(ctrl->resetParameters());

        std::vector<SensorSwitchEntry> entries = journal();
        ASSERT_EQ(k.entries.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i + 1));
            EXPECT_EQ(i + 1, entries[i].nNumber);
            EXPECT_EQ(k.entries[i].from, entries[i].nFrom);
            EXPECT_EQ(k.entries[i].to, entries[i].nTo);
            EXPECT_EQ(k.entries[i].cause, entries[i].nCause) << sensorSwitchCauseName(entries[i].nCause);
            EXPECT_EQ(k.entries[i].kind, entries[i].nKind) << sensorSwitchKindName(entries[i].nKind);
            EXPECT_EQ(k.entries[i].keys, entries[i].nKeysSent);
            EXPECT_EQ(0, entries[i].nResult);
        }
        EXPECT_EQ(0, ctrl->getCurScheme());
        ctrl->uinit();
        ctrl.reset();
    }
}

}  // namespace
