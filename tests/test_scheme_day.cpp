// The sensor thread's decision at any minute of a day (getSchemeDecisionAt):
// the decision the thread makes when the clock shows that minute, for the
// recorded windows or for windows given in their place, by time, in LPR mode
// and by day/night; clocks that are no time of day refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SchemeFixture.h"

using namespace schemetest;

namespace {

class SchemeDayTest : public SchemeTest {
protected:
    // The decision at p_nClock given the clock, and the decision now with the clock set there: both agree.
    void expectSameAsNow(u32 p_nClock) {
        SCOPED_TRACE("clock " + std::to_string(p_nClock));
        SensorSchemeDecision at, now;
        ASSERT_TRUE(ctrl->getSchemeDecisionAt(p_nClock, nullptr, at));
        host::clockSet(static_cast<int>(p_nClock / 100), static_cast<int>(p_nClock % 100));
        ASSERT_TRUE(ctrl->getSchemeDecision(now));
        host::clockClear();
        EXPECT_EQ(at.nClock, p_nClock);
        EXPECT_EQ(at.nClock, now.nClock);
        EXPECT_EQ(at.nScheme, now.nScheme);
        EXPECT_EQ(at.nSchedule, now.nSchedule);
        EXPECT_EQ(at.nCause, now.nCause);
        EXPECT_EQ(at.nKind, now.nKind);
        EXPECT_EQ(at.bSwitch, now.bSwitch);
        EXPECT_EQ(at.bWindow, now.bWindow);
        EXPECT_EQ(at.nWindowStart, now.nWindowStart);
        EXPECT_EQ(at.nWindowEnd, now.nWindowEnd);
        ASSERT_EQ(at.vecWindows.size(), now.vecWindows.size());
        for (size_t i = 0; i < at.vecWindows.size(); ++i)
            EXPECT_EQ(at.vecWindows[i].bCovers, now.vecWindows[i].bCovers);
    }
};

// Windows by time (overlapping, one that would run past midnight, one that
// covers nothing), in normal and in LPR mode, at the minutes around every edge.
TEST_F(SchemeDayTest, TheDecisionAtAMinuteIsTheOneTheThreadMakesThen) {
    for (bool lpr : {false, true}) {
        SCOPED_TRACE(lpr ? "LPR mode" : "normal mode");
        ISensorControllerTestAccess::releaseStore(*ctrl);
        ISensorControllerTestAccess::releaseKeyCmdMap(*ctrl);
        ctrl.reset(new ISensorController());
        ISensorControllerTestAccess::setLprMode(*ctrl, lpr);
        build(4, {windowed(6, 30, 12, 0, {}, 1), windowed(10, 0, 18, 15, {}, 1), windowed(22, 0, 6, 0, {}, 1),
                  windowed(20, 0, 20, 0, {}, 1)});
        ASSERT_TRUE(ctrl->setParamMode(1));
        host::ispSetDNState(0, 1);
        for (u32 clock : {0u, 629u, 630u, 959u, 1000u, 1159u, 1200u, 1814u, 1815u, 2000u, 2200u, 2359u})
            expectSameAsNow(clock);
        host::ispSetDNState(0, 0);
    }
}

// Windows given in place of the recorded ones choose as the thread would with
// them recorded; the recorded windows are left as they are.
TEST_F(SchemeDayTest, GivenWindowsStandForTheRecordedOnes) {
    build(2, {windowed(0, 0, 12, 0, {}, 1), windowed(12, 0, 24, 0, {}, 1)});
    ASSERT_TRUE(ctrl->setParamMode(1));
    const std::vector<SensorSchemeWindow> edit = {{0, 0, 800, false}, {1, 800, 2000, false}};
    struct Case {
        u32 clock;
        int recorded, edited;  // the scheme chosen with the recorded windows and with the edit
    } cases[] = {{700, 0, 0}, {900, 0, 1}, {1300, 1, 1}, {2100, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("clock " + std::to_string(c.clock));
        SensorSchemeDecision d;
        ASSERT_TRUE(ctrl->getSchemeDecisionAt(c.clock, &edit, d));
        EXPECT_EQ(c.edited, d.nScheme);
        EXPECT_EQ(d.vecWindows.size(), 2u);
        ASSERT_TRUE(ctrl->getSchemeDecisionAt(c.clock, nullptr, d));
        EXPECT_EQ(c.recorded, d.nScheme);
    }
    SensorSchemeDecision d;
    ASSERT_TRUE(ctrl->getSchemeDecisionAt(2100, &edit, d));
    EXPECT_EQ(SWITCH_CAUSE_NO_WINDOW, d.nCause) << "outside every given window: scheme 0";
}

// By day/night the clock plays no part; switching off chooses nothing; a clock
// that is no time of day is refused.
TEST_F(SchemeDayTest, DayNightSwitchingOffAndClocksThatAreNoTime) {
    build(2, {windowed(0, 0, 0, 0, {}, 2)});
    ASSERT_TRUE(ctrl->setParamMode(1));
    host::ispSetDNState(0, 1);
    SensorSchemeDecision d;
    ASSERT_TRUE(ctrl->getSchemeDecisionAt(300, nullptr, d));
    EXPECT_FALSE(d.bClock);
    EXPECT_EQ(1, d.nScheme);
    host::ispSetDNState(0, 0);
    ASSERT_TRUE(ctrl->setParamMode(0));
    ASSERT_TRUE(ctrl->getSchemeDecisionAt(300, nullptr, d));
    EXPECT_EQ(-1, d.nScheme);
    for (u32 clock : {2400u, 1260u, 99999u}) EXPECT_FALSE(ctrl->getSchemeDecisionAt(clock, nullptr, d)) << clock;
    EXPECT_TRUE(ctrl->getSchemeDecisionAt(2359, nullptr, d));
}

// Windows given for fewer schemes than the channel has: the others have no
// window. (The array's storage past its end still holds a window covering the
// clock, which must not be read.)
TEST_F(SchemeDayTest, SchemesBeyondTheGivenWindowsHaveNone) {
    build(2, {windowed(0, 0, 12, 0, {}, 1), windowed(12, 0, 24, 0, {}, 1)});
    ASSERT_TRUE(ctrl->setParamMode(1));
    std::vector<SensorSchemeWindow> edit = {{0, 0, 800, false}, {1, 800, 2000, false}};
    edit.pop_back();
    for (u32 clock : {900u, 1300u}) {
        SCOPED_TRACE("clock " + std::to_string(clock));
        SensorSchemeDecision d;
        ASSERT_TRUE(ctrl->getSchemeDecisionAt(clock, &edit, d));
        EXPECT_EQ(0, d.nScheme);
        EXPECT_EQ(SWITCH_CAUSE_NO_WINDOW, d.nCause);
        EXPECT_EQ(1u, d.vecWindows.size());
    }
}

}  // namespace
