// Internal scheme switches: normal, forced and LPR, their bookkeeping and bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Console.h"
#include "ParamCoreFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using paramcore::ParamCoreTest;
using testsupport::ispSets;
using testsupport::Pair;
using testsupport::printed;

// Checks which keys a scheme switch sends to the ISP and how it moves the current and last scheme
// indices. SetUp builds three schemes and the factory slot, index 3, from these ten values, so the
// schemes start out equal. A test then makes one scheme current, changes single values with
// store(), switches and compares the calls in ispSets(). Of the ten keys only 34, 2353, 144 and 49
// are expected there, in this order.
const std::vector<KeyVal> kFactory = {
    {8000, 0}, {8001, 7}, {8002, 0}, {8003, 19}, {8004, 0}, {34, 50}, {2353, 50}, {144, 2}, {1539, 0}, {49, 3},
};

class SwitchTest : public ParamCoreTest {
protected:
    void SetUp() override {
        ParamCoreTest::SetUp();
        build(3, kFactory);
    }
};

TEST_F(SwitchTest, FirstSwitchSendsEverythingAndSetsTheIndices) {
    EXPECT_EQ(0, ctrl->switch_to(0));
    EXPECT_EQ(0, ctrl->getCurScheme());
    // The last index takes over the former current one, which was -1 before any switch.
    EXPECT_EQ(-1, ctrl->getLastScheme());
    EXPECT_EQ((std::vector<Pair>{{34, 50}, {2353, 50}, {144, 2}, {49, 3}}), ispSets())
        << "no previous scheme: every routable key (the one-shot key is held back)";
    EXPECT_EQ(0u, ctrl->getFlags() & switching_flag);
}

TEST_F(SwitchTest, NormalSwitchSendsOnlyTheKeysThatDiffer) {
    makeCurrent(0);
    // Only these two values now differ from scheme 0, so 34 and 144 must not be sent.
    store(1, 2353, 60);
    store(1, 49, 4);
    EXPECT_EQ(0, ctrl->switch_to(1, false));
    EXPECT_EQ((std::vector<Pair>{{2353, 60}, {49, 4}}), ispSets());
    EXPECT_EQ(1, ctrl->getCurScheme());
    EXPECT_EQ(0, ctrl->getLastScheme());
    EXPECT_EQ(60, stored(1, 2353));
}

TEST_F(SwitchTest, SwitchToTheCurrentSchemeSendsNothing) {
    makeCurrent(1);
    EXPECT_EQ(0, ctrl->switch_to(1));
    EXPECT_TRUE(ispSets().empty());
    // Even a switch that sends nothing moves the current index into the last one.
    EXPECT_EQ(1, ctrl->getLastScheme());
}

TEST_F(SwitchTest, ForcedSwitchSendsEveryKeyAndRecordsNothing) {
    makeCurrent(0);
    store(1, 2353, 60);
    EXPECT_EQ(0, ctrl->switch_to(1, true));
    // 34, 144 and 49 are equal in both schemes and still go out, because a forced switch does not
    // compare.
    EXPECT_EQ((std::vector<Pair>{{34, 50}, {2353, 60}, {144, 2}, {49, 3}}), ispSets());
    EXPECT_EQ(1, ctrl->getCurScheme());
}

// A one-shot key held in a scheme is recorded but never carried out by a switch.
TEST_F(SwitchTest, OneShotKeyInASchemeReachesNothing) {
    makeCurrent(0);
    // The factory value is 0, so the key differs from scheme 0 and a normal switch would send it
    // if it were not held back.
    store(1, 1539, 1);
    store(2, 1539, 1);
    ctrl->switch_to(1, false);
    ctrl->switch_to(2, true);
    ctrl->LPR_switch_to(1);
    for (const host::TraceEvent& e : host::ispCalls()) EXPECT_NE(1539u, e.cmd);
    EXPECT_EQ(1, stored(1, 1539));
    EXPECT_EQ(0, apply({{1539, 1}}, false)) << "outside a switch the client's request goes through";
    EXPECT_EQ(1539u, host::ispCalls().back().cmd);
}

TEST_F(SwitchTest, FailedNormalSwitchIsReportedAndStillCompletes) {
    makeCurrent(0);
    store(1, 34, 51);
    store(1, 2353, 61);
    // Both changed keys are due, and 34 comes first, so its failure keeps 2353 from being sent.
    // The failed call itself still appears in the trace.
    host::ispInjectFailure(-1, 34, -1, 3);
    std::string text = printed([&] { EXPECT_EQ(0, ctrl->switch_to(1)); });
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)"));
    EXPECT_THAT(text, HasSubstr("m_nCurScheme(1) m_nKeyValSum(10)\n"));
    EXPECT_EQ((std::vector<Pair>{{34, 51}}), ispSets()) << "the keys after the failing one stay unapplied";
    EXPECT_EQ(1, ctrl->getCurScheme());
    EXPECT_EQ(0u, ctrl->getFlags() & switching_flag);
}

TEST_F(SwitchTest, ForcedAndLprSwitchFailuresAreNotReported) {
    makeCurrent(0);
    // Both kinds of switch send every key, so each of them runs into the failing 34.
    host::ispInjectFailure(-1, 34, -1, 3);
    testsupport::StdoutCapture out;
    out.start();
    EXPECT_EQ(0, ctrl->switch_to(1, true));
    EXPECT_EQ(0, ctrl->LPR_switch_to(2));
    std::string text = out.stop();
    EXPECT_THAT(text, Not(HasSubstr("Assertion failed")));
    EXPECT_EQ(2, ctrl->getCurScheme());
}

TEST_F(SwitchTest, LprSwitchSendsDayNightModeZeroFromACopy) {
    makeCurrent(0);
    EXPECT_EQ(0, ctrl->LPR_switch_to(1));
    // Key 144 is stored as 2 but goes out as 0. All other values are sent as stored.
    EXPECT_EQ((std::vector<Pair>{{34, 50}, {2353, 50}, {144, 0}, {49, 3}}), ispSets());
    EXPECT_EQ(2, stored(1, 144)) << "the stored scheme keeps its day/night mode";
    EXPECT_EQ(1, ctrl->getCurScheme());
    EXPECT_EQ(0, ctrl->getLastScheme());
    EXPECT_EQ(0u, ctrl->getFlags() & switching_flag);
}

TEST_F(SwitchTest, FactorySlotIsAValidTargetAndNothingBeyondIt) {
    makeCurrent(0);
    EXPECT_EQ(0, ctrl->switch_to(3));
    EXPECT_EQ(3, ctrl->getCurScheme());
    // 4 is the first index past the factory slot, and -1 is the value that stands for no scheme.
    for (int bad : {4, -1, 1000}) {
        SCOPED_TRACE(bad);
        // The valid switch to slot 3 has left its trace, which would hide whether a refused one
        // calls anything.
        host::clearTrace();
        testsupport::StdoutCapture out;
        out.start();
        EXPECT_EQ(-1, ctrl->switch_to(bad));
        EXPECT_EQ(-1, ctrl->switch_to(bad, true));
        EXPECT_EQ(-1, ctrl->LPR_switch_to(bad));
        std::string text = out.stop();
        EXPECT_THAT(text, HasSubstr("p_nScheme(" + std::to_string(bad) + ")\n"));
        EXPECT_EQ(3, ctrl->getCurScheme());
        // Still the 0 from the switch to slot 3: a refused switch moves neither index.
        EXPECT_EQ(0, ctrl->getLastScheme());
        EXPECT_TRUE(host::trace().empty());
    }
}

TEST_F(SwitchTest, SwitchLineAtDebugLevelSix) {
    makeCurrent(0);
    // Set after scheme 0 is current, so the captured line belongs to the switch to 2.
    testsupport::setDebugSign("6\n");
    std::string text = printed([&] { ctrl->switch_to(2); });
    EXPECT_THAT(text, HasSubstr("switch_to(): 0 -> 2\n"));
}

}  // namespace
