// Tests of scheme and mode selection: bounds, normal switches, the factory slot,
// waiting while busy, and the mode's effect on the sensor thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <functional>
#include <thread>

#include "Console.h"
#include "SchemeFixture.h"

using ::testing::HasSubstr;
using testsupport::HasSubstrIf;

using namespace schemetest;
using testsupport::deviceFileExists;
using testsupport::printed;
using testsupport::StdoutCapture;

namespace {

class SchemeSelectTest : public SchemeTest {};

TEST_F(SchemeSelectTest, RefusesIndicesOutsideTheStore) {
    // Two user schemes take indices 0 and 1 and the factory slot takes 2, so 3 is the first index
    // above the range. In the loop 3 fails the upper half of the check (3 <= 2), while -1 and
    // INT_MIN fail the sign half.
    build(2);
    makeCurrent(1);
    for (int index : {-1, 3, INT_MIN}) {
        SCOPED_TRACE(index);
        StdoutCapture capture;
        capture.start();
        bool ok = ctrl->setParamScheme(index);
        std::string out = capture.stop();
        EXPECT_FALSE(ok);
        EXPECT_THAT(out,
                    HasSubstr("p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum   ~~~Assertion failed.\n"));
        EXPECT_THAT(out, HasSubstr("p_nScheme(" + std::to_string(index) + ")\n"));
        // Scheme 1 was made current beforehand, so a refusal that fell back to 0 or to -1 would
        // show here.
        EXPECT_EQ(1, ctrl->getCurScheme());
        EXPECT_TRUE(ispSets().empty());
        EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
    }
}

TEST_F(SchemeSelectTest, SwitchesNormallySendingOnlyTheDifferences) {
    // Scheme 1 differs from scheme 0 in contrast alone, so a switch that compares the two has one
    // pair to send.
    build(2, {schemeWith({}), schemeWith({{KEY_CONTRAST, 60}})});
    makeCurrent(0);

    EXPECT_TRUE(ctrl->setParamScheme(1));
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{2353, 60}}));
    // No scheme has the index -7, so reading 1 afterwards proves that the call wrote its argument.
    int scheme = -7;
    EXPECT_TRUE(ctrl->getParamScheme(scheme));
    EXPECT_EQ(1, scheme);
    EXPECT_EQ(0, ctrl->getLastScheme());
    EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);

    // The scheme in force again: nothing to send.
    host::clearTrace();
    EXPECT_TRUE(ctrl->setParamScheme(1));
    EXPECT_TRUE(ispSets().empty());
    // Choosing the current scheme again still counts as a switch: the last scheme moves from 0 to
    // 1 although nothing was sent.
    EXPECT_EQ(1, ctrl->getLastScheme());
    EXPECT_EQ(1, ctrl->getCurScheme());
}

TEST_F(SchemeSelectTest, AcceptsTheFactorySlotAndFlushThenSavesNothing) {
    // Both user schemes hold brightness 40 against the factory's 50, so going to slot 2 sends
    // exactly (34,50).
    build(2, {schemeWith({{KEY_BRIGHTNESS, 40}}), schemeWith({{KEY_BRIGHTNESS, 40}})});
    makeCurrent(0);

    EXPECT_TRUE(ctrl->setParamScheme(2));
    EXPECT_EQ(2, ctrl->getCurScheme());
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{34, 50}}));

    // With the files gone, any save would show.
    for (int s : {0, 1}) ASSERT_EQ(0, std::remove(testsupport::hostPath(schemeFilePath(s)).c_str()));
    EXPECT_EQ(0, ctrl->flush());
    for (int s : {0, 1, 2}) EXPECT_FALSE(deviceFileExists(schemeFilePath(s))) << s;
}

TEST_F(SchemeSelectTest, BeforeAnyStoreThereIsNoSchemeToSelect) {
    int scheme = 7;
    int mode = 7;
    EXPECT_TRUE(ctrl->getParamScheme(scheme));
    EXPECT_EQ(-1, scheme);
    EXPECT_TRUE(ctrl->getParamMode(mode));
    EXPECT_EQ(1, mode);

    // Even index 0 is refused before build has run, and the refusal leaves the scheme at -1.
    EXPECT_FALSE(ctrl->setParamScheme(0));
    EXPECT_EQ(-1, ctrl->getCurScheme());
    EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
}

// setParamScheme and setParamMode wait in half-second steps, holding the mutex,
// while a switch made without the mutex is under way.
TEST_F(SchemeSelectTest, SelectionsWaitWhileASwitchIsUnderWay) {
    // One selecting call and the state expected once both it and the held switch are through.
    struct Selection {
        const char* name;
        std::function<bool(ISensorController&)> call;
        int schemeAfter;
        int modeAfter;
    };
    // Selecting scheme 1 overrides the held switch to 2 and leaves the mode at 1. Setting mode 0
    // selects no scheme, so the held switch's scheme 2 stays.
    const std::vector<Selection> selections = {
        {"scheme", [](ISensorController& c) { return c.setParamScheme(1); }, 1, 1},
        {"mode", [](ISensorController& c) { return c.setParamMode(0); }, 2, 0},
    };
    // Scheme 2 has its own brightness, so the switch from 0 to 2 must send key 34, the key on
    // which the test holds it.
    build(3, {schemeWith({}), schemeWith({{KEY_CONTRAST, 60}}), schemeWith({{KEY_BRIGHTNESS, 80}})});
    for (const Selection& selection : selections) {
        SCOPED_TRACE(selection.name);
        makeCurrent(0);
        ASSERT_TRUE(ctrl->setParamMode(1));
        host::clearTrace();

        host::ispHold(KEY_BRIGHTNESS);
        // The false argument makes this switch run without the mutex. The client can therefore
        // take the mutex and reach its waiting loop instead of blocking on the lock.
        std::thread busy([this] { ctrl->switch_to(2, false); });
        ASSERT_TRUE(host::ispWaitUntilHeld(20000));

        std::atomic<bool> done(false);
        std::thread client([&] {
            EXPECT_TRUE(selection.call(*ctrl));
            done = true;
        });
        // The deadline ends the loop when the client never waits; the size check after the joins
        // then reports the failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (host::waits().size() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        // Three waits have been recorded by now and the switch is still held, so a finished client
        // would have run into the middle of it.
        EXPECT_FALSE(done.load());
        host::ispRelease();
        busy.join();
        client.join();

        std::vector<host::TraceEvent> waits = host::waits();
        ASSERT_GE(waits.size(), 3u);
        for (const host::TraceEvent& w : waits) {
            EXPECT_EQ(0, w.seconds);
            EXPECT_EQ(500000, w.microseconds);
        }
        EXPECT_EQ(selection.schemeAfter, ctrl->getCurScheme());
        int mode = -7;
        ctrl->getParamMode(mode);
        EXPECT_EQ(selection.modeAfter, mode);
        // The held switch ended before the selected one began.
        std::vector<Pair> sets = ispSets();
        ASSERT_FALSE(sets.empty());
        // The first pair sent is the held switch's brightness 80. In the scheme case the selected
        // scheme's own pairs may only follow it.
        EXPECT_EQ(sets.front(), Pair(34, 80));
        EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
    }
    // The last case left the mode at 0.
    ctrl->setParamMode(1);
}

// The stored mode decides whether the sensor thread switches; a value other than
// 0 and 1 is reported and stored as it is, and acts as 1.
TEST_F(SchemeSelectTest, ParamModeTurnsAutomaticSwitchingOffOnlyAtZero) {
    struct Case {
        int mode;
        bool reported;
        bool threadSwitches;
    };
    const std::vector<Case> cases = {{0, false, false}, {1, false, true}, {5, true, true}, {-1, true, true}};
    // Scheme 0 asks for day/night selection and the state set below is night, so a pass that may
    // switch goes to scheme 1.
    build(2, {windowed(0, 0, 0, 0, {}, 2), schemeWith({{KEY_CONTRAST, 60}})});
    host::ispSetDNState(0, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Starting each case from scheme 0 keeps a switch made by the case before from passing for
        // one of its own.
        makeCurrent(0);
        std::string out = printed([&] { EXPECT_TRUE(ctrl->setParamMode(c.mode)); });
        EXPECT_THAT(out, HasSubstrIf(c.reported, "0 == p_nMode || 1 == p_nMode   ~~~Assertion failed.\n"));
        if (c.reported) {
            EXPECT_THAT(out, HasSubstr("p_nMode(" + std::to_string(c.mode) + ")\n"));
        }
        int mode = 7;
        EXPECT_TRUE(ctrl->getParamMode(mode));
        EXPECT_EQ(c.mode, mode);

        // The pass runs on the test's own thread, so its outcome is settled when the call returns.
        ctrl->sensorThread();
        EXPECT_EQ(c.threadSwitches ? 1 : 0, ctrl->getCurScheme());
    }
}

}  // namespace
