// Tests of the parameter ranges and the lens, exposure and light controls.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "Console.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ia_ioctrl.h"

using ::testing::HasSubstr;

namespace {

using testsupport::DeviceRootTest;
using testsupport::ispCalls;
using testsupport::lockZoomFocus;
using testsupport::printed;
using Call = testsupport::IspCall;

// A constructed controller; the direct controls need nothing more than the gate.
class GateControls : public DeviceRootTest {
protected:
    // The base fixture is set up before the controller is built, and the trace is cleared last, so
    // a test that compares the complete call list sees only calls made by its own body.
    void SetUp() override {
        DeviceRootTest::SetUp();
        m_pController.reset(new ISensorController());
        host::clearTrace();
    }
    void TearDown() override {
        // Destroys the controller while the environment prepared by the base fixture still exists;
        // the base tears that down afterwards.
        m_pController.reset();
        DeviceRootTest::TearDown();
    }
    // Dereferences the owning pointer, so it is valid only between SetUp and TearDown.
    ISensorController& c() { return *m_pController; }
    std::unique_ptr<ISensorController> m_pController;
};

// ---- Parameter ranges -------------------------------------------------------

class ParamRange : public GateControls {
protected:
    void SetUp() override {
        GateControls::SetUp();
        // Commands 82 and 1537 are announced here but get no range below; the tests that ask for
        // them install their own.
        host::ispSetCommandList(0, {34, 49, 50, 82, 1537});
        host::IspRange range;
        range.defaultValue = 4;
        range.items = {1, 2, 4, 8};
        for (uint32_t cmd : {34u, 49u, 50u}) host::ispSetRange(0, cmd, range);
    }
};

// Pins the sequence of a successful query: first the list of supported commands is fetched, then
// the description of the one command is read. The space-separated text has no trailing blank.
TEST_F(ParamRange, ListedRangeCommandGivesDefaultAndValues) {
    int def = -7;
    std::string range;
    std::string out = printed([&] { EXPECT_TRUE(c().getSensorParamRange(49, def, range)); });
    EXPECT_EQ(def, 4);
    EXPECT_EQ(range, "1 2 4 8");
    EXPECT_THAT(out, HasSubstr("cmd=49 DefaltParam=4 strParamRange=1 2 4 8\n"));
    // A recorded call compares as command, operation, value. The 5 matches the five commands that
    // SetUp put on the list.
    EXPECT_EQ(ispCalls(), (std::vector<Call>{{IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, 5},
                                             {49, IA_CMD_OPT_GET_PARAM_RNAGE, 0}}));
}

// A refused command returns false and must not touch the caller's variables, hence the
// recognisable start values -7 and "keep".
TEST_F(ParamRange, UnansweredCommandsLeaveTheOutputsAlone) {
    host::ispSetCommandList(0, {34, 50});
    // 34 is still on the list and has a range from SetUp, yet it is refused too, so being listed
    // is not enough for an answer. 49 has a range but has just lost its place on the list.
    for (int cmd : {34, 49, 82, 1537, 0, -1}) {
        int def = -7;
        std::string range = "keep";
        EXPECT_FALSE(c().getSensorParamRange(cmd, def, range)) << cmd;
        EXPECT_EQ(def, -7);
        EXPECT_EQ(range, "keep");
    }
    // The refusal is decided before any description is read, for 34 as well as for the commands
    // that are not listed.
    EXPECT_TRUE(ispCalls(IA_CMD_OPT_GET_PARAM_RNAGE).empty());
}

// Command 82 stays on the list from SetUp while its description changes from case to case, so the
// differences in the outputs come from the description alone.
TEST_F(ParamRange, DescriptionShapes) {
    struct Case {
        host::IspRange range;
        std::string before;
        int expectDefault;
        std::string expectRange;
    };
    host::IspRange empty;
    empty.defaultValue = 9;
    host::IspRange otherKind;
    otherKind.kind = 1;
    otherKind.defaultValue = 9;
    otherKind.items = {1, 2};
    host::IspRange negative;
    negative.defaultValue = -3;
    negative.items = {-3, 0, 2147483647};
    host::IspRange many;
    for (int i = 0; i < 70; ++i) many.items.push_back(i);  // the ISP reports at most 64
    std::string first64;
    // Builds "0 1 2" and so on up to 63, with a separator before every number but the first.
    for (int i = 0; i < 64; ++i) first64 += (i ? " " : "") + std::to_string(i);
    const std::vector<Case> cases = {
        {empty, "", 9, ""},                       // no values: default only
        {otherKind, "x", -7, "x"},                // not a value list: both left alone
        {negative, "x", -3, "x-3 0 2147483647"},  // appended to what was there
        {many, "", 0, first64},
    };
    for (const Case& k : cases) {
        host::ispSetRange(0, 82, k.range);
        int def = -7;
        std::string range = k.before;
        // The result is true even for the kind that fills in nothing, so true tells a caller that
        // the command was answered, not that the outputs were written.
        EXPECT_TRUE(c().getSensorParamRange(82, def, range));
        EXPECT_EQ(def, k.expectDefault);
        // The text is appended to, never replaced: "x" followed by -3, 0 and 2147483647 gives "x-3
        // 0 2147483647", with no blank after the old text. A caller that wants the list alone must
        // pass an empty string.
        EXPECT_EQ(range, k.expectRange);
    }
}

// When the command list cannot be read, no command counts as supported: the failed check is
// printed, the result is false and the default keeps its -7.
TEST_F(ParamRange, FailedCommandListQueryIsReportedAndAnswersNothing) {
    host::ispInjectFailure(0, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    int def = -7;
    std::string range;
    std::string out = printed([&] { EXPECT_FALSE(c().getSensorParamRange(49, def, range)); });
    EXPECT_THAT(out,
                HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
                          "(void*)(&dnaCmdList))   ~~~Assertion failed."));
    EXPECT_EQ(def, -7);
}

// Unlike a failed list query, a failed description read still returns true. The outputs are then
// taken from a zeroed description, so the default changes from -7 to 0 and no values are added.
TEST_F(ParamRange, FailedOrHeldBackDescriptionReadAnswersAnEmptyList) {
    host::ispInjectFailure(0, 49, IA_CMD_OPT_GET_PARAM_RNAGE, -5);
    int def = -7;
    std::string range;
    std::string out = printed([&] { EXPECT_TRUE(c().getSensorParamRange(49, def, range)); });
    EXPECT_THAT(out, HasSubstr("SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&stDynamicParam))   "
                               "~~~Assertion failed."));
    EXPECT_EQ(def, 0);
    EXPECT_EQ(range, "");

    // The lock holds 1537 back at the gate: answered with the zeroed description.
    host::IspRange limits;
    limits.defaultValue = 3;
    limits.items = {1, 2, 3};
    host::ispSetRange(0, 1537, limits);
    // With the lock on, the prepared default 3 and values 1, 2, 3 must not show up; they appear
    // only after the lock is released below.
    lockZoomFocus(c(), true);
    def = -7;
    EXPECT_TRUE(c().getSensorParamRange(1537, def, range));
    EXPECT_EQ(def, 0);
    EXPECT_EQ(range, "");
    lockZoomFocus(c(), false);
    EXPECT_TRUE(c().getSensorParamRange(1537, def, range));
    EXPECT_EQ(def, 3);
    EXPECT_EQ(range, "1 2 3");
}

// The channel is the camera number minus 1, so camera 2 must read the list and the range installed
// on channel 1.
TEST_F(ParamRange, CameraTwoAsksChannelOne) {
    c().setChannelID(2);
    host::ispSetCommandList(1, {50});
    host::IspRange range;
    range.defaultValue = 6;
    range.items = {5, 6};
    host::ispSetRange(1, 50, range);
    int def = 0;
    std::string text;
    EXPECT_TRUE(c().getSensorParamRange(50, def, text));
    EXPECT_EQ(text, "5 6");
    // Uses the full trace events because the shorter Call form used elsewhere shows no channel.
    for (const host::TraceEvent& e : host::ispCalls()) EXPECT_EQ(e.channel, 1);
}

// Any camera number addresses a channel: the lowest int, whose number minus 1
// does not exist, wraps to the highest channel (the sanitizer build fails on
// an overflow), and the ISP's refusal of it is the operation's result.
TEST_F(ParamRange, LowestCameraNumberWrapsToTheHighestChannel) {
    c().setChannelID(INT_MIN);
    // The refusal is planted on channel INT_MAX only, so zoomIn can return false here only if the
    // wrapped number really reached that channel.
    host::ispInjectFailure(INT_MAX, 1569, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(c().zoomIn());
    int def = -7;
    std::string text = "keep";
    EXPECT_FALSE(c().getSensorParamRange(49, def, text));
    std::string request = "(5,2,9)";
    c().SensorCheck(request);
    const std::vector<host::TraceEvent> calls = host::ispCalls();
    // One call per operation: the zoom command, the command list query that ends the range
    // request, and the one made by SensorCheck. Fixing the count also keeps the loop below from
    // passing on an empty trace.
    ASSERT_EQ(calls.size(), 3u);
    for (const host::TraceEvent& e : calls) EXPECT_EQ(e.channel, INT_MAX) << e.cmd;
}

// ---- Direct lens, iris and light commands ---------------------------------------

TEST_F(GateControls, MovesAndSettersSendTheirCommands) {
    // The table gives the exact calls in order. Operation 0 is a set. A focus move first sets 1536
    // to 1 and an iris move first sets 16 to 3; the remaining operations send a single command.
    struct Case {
        const char* name;
        std::function<bool(ISensorController&)> op;
        std::vector<Call> expected;
    };
    const std::vector<Case> cases = {
        {"focusFar", [](ISensorController& x) { return x.focusFar(); }, {{1536, 0, 1}, {1554, 0, 1}}},
        {"focusNear", [](ISensorController& x) { return x.focusNear(); }, {{1536, 0, 1}, {1553, 0, 1}}},
        {"irisUp", [](ISensorController& x) { return x.irisUp(); }, {{16, 0, 3}, {83, 0, 1}}},
        {"irisDown", [](ISensorController& x) { return x.irisDown(); }, {{16, 0, 3}, {84, 0, 1}}},
        {"zoomIn", [](ISensorController& x) { return x.zoomIn(); }, {{1569, 0, 1}}},
        {"zoomOut", [](ISensorController& x) { return x.zoomOut(); }, {{1570, 0, 1}}},
        {"setZoomValue", [](ISensorController& x) { return x.setZoomValue(24576); }, {{1568, 0, 24576}}},
        {"setPTZRunState", [](ISensorController& x) { return x.setPTZRunState(2); }, {{1632, 0, 2}}},
        {"setFocusValue", [](ISensorController& x) { return x.setFocusValue(77); }, {{1552, 0, 77}}},
        {"setFocusMode", [](ISensorController& x) { return x.setFocusMode(2); }, {{1536, 0, 2}}},
    };
    for (const Case& k : cases) {
        // Drops the calls left by the previous case, including those of its deliberately failed
        // second run.
        host::clearTrace();
        EXPECT_TRUE(k.op(c())) << k.name;
        EXPECT_EQ(ispCalls(), k.expected) << k.name;
        // The deciding call's failure is the operation's failure.
        host::ispInjectFailure(0, k.expected.back().cmd, 0, -1);
        // Only the last command of the sequence is made to fail, because an earlier one does not
        // decide every operation: a focus move succeeds even if its mode command is refused.
        EXPECT_FALSE(k.op(c())) << k.name;
        host::ispClearFailures();
    }
}

// The mode command that precedes a focus move is best effort: its refusal neither stops the move
// nor changes the result. The iris operations in the next test behave the opposite way.
TEST_F(GateControls, FocusMoveGoesOnWhenTheModeCannotBeSet) {
    host::ispInjectFailure(0, 1536, 0, -1);
    EXPECT_TRUE(c().focusFar());
    EXPECT_EQ(host::ispValue(0, 1554), 1);
}

// For the iris the exposure mode is a precondition. If it is refused, the operation returns false
// and sends none of 82, 83 or 84.
TEST_F(GateControls, IrisStopsWhenTheExposureModeIsRefused) {
    host::ispInjectFailure(0, KEY_EXPOSE_MODE, 0, -1);
    EXPECT_FALSE(c().irisUp());
    EXPECT_FALSE(c().irisDown());
    EXPECT_FALSE(c().setIrisValue(1000));
    for (const Call& call : ispCalls()) EXPECT_EQ(call.cmd, uint32_t(KEY_EXPOSE_MODE));
}

// Values from 256 to 25600 pass unchanged and anything lower becomes 256. Above the upper bound
// the value is not clamped to 25600 but replaced by 1048576, so 25600 stays 25600 while 25601
// jumps.
TEST_F(GateControls, IrisPositionIsBounded) {
    const std::vector<std::pair<int, int>> cases = {{100, 256},     {-5, 256},        {255, 256},      {256, 256},
                                                    {25600, 25600}, {25601, 1048576}, {30000, 1048576}};
    for (const auto& k : cases) {
        host::clearTrace();
        EXPECT_TRUE(c().setIrisValue(k.first));
        EXPECT_EQ(ispCalls(), (std::vector<Call>{{16, 0, 3}, {82, 0, k.second}})) << k.first;
    }
}

// These getters share one contract: a single get on their command, the value handed out through
// the reference, and false when the ISP refuses the read.
TEST_F(GateControls, GettersReadTheIspThroughTheGate) {
    struct Case {
        const char* name;
        uint32_t cmd;
        std::function<bool(ISensorController&, int&)> op;
    };
    const std::vector<Case> cases = {
        {"getFocusValue", 1552, [](ISensorController& x, int& v) { return x.getFocusValue(v); }},
        {"getFocusMode", 1536, [](ISensorController& x, int& v) { return x.getFocusMode(v); }},
        {"getWDR", 2368, [](ISensorController& x, int& v) { return x.getWDR(v); }},
        {"getIRSwitch", 160, [](ISensorController& x, int& v) { return x.getIRSwitch(v); }},
        {"getWhiteSwitch", 168, [](ISensorController& x, int& v) { return x.getWhiteSwitch(v); }},
        {"getWhiteMode", 169, [](ISensorController& x, int& v) { return x.getWhiteMode(v); }},
        {"getIrisValue", 82, [](ISensorController& x, int& v) { return x.getIrisValue(v); }},
        {"getAFStatistic", 1648,
         [](ISensorController& x, int& v) {
             // This getter takes a u32 reference, which cannot bind to an int, so the value goes
             // through a local copy and back to fit the common signature.
             u32 s = static_cast<u32>(v);
             bool ok = x.getAFStatistic(s);
             v = static_cast<int>(s);
             return ok;
         }},
    };
    for (const Case& k : cases) {
        host::ispSetValue(0, k.cmd, 4242);
        host::clearTrace();
        // Starts from 0, so the 4242 checked below can only have come from the ISP.
        int v = 0;
        EXPECT_TRUE(k.op(c(), v)) << k.name;
        EXPECT_EQ(v, 4242) << k.name;
        EXPECT_EQ(ispCalls(), (std::vector<Call>{{k.cmd, IA_CMD_OPT_GET, 4242}})) << k.name;
        host::ispInjectFailure(0, k.cmd, IA_CMD_OPT_GET, -1);
        EXPECT_FALSE(k.op(c(), v)) << k.name;
    }
}

TEST_F(GateControls, ZoomRatioFromThePosition) {
    // Positions up to 16384 give 1000. From there to 24576 the ratio gains 1000 over 8192
    // positions: 20480 is halfway and gives 1500. Position 16385 adds only about 0.12 yet must
    // give 1001, so the fraction is rounded up rather than cut off.
    const std::vector<std::pair<int, int>> cases = {{0, 1000},     {16384, 1000},  {16385, 1001},  {20480, 1500},
                                                    {24576, 2000}, {31000, 13459}, {31104, 14000}, {31424, 16000}};
    for (const auto& k : cases) {
        host::ispSetValue(0, 1568, k.first);
        int position = -1, ratio = -1;
        EXPECT_TRUE(c().getZoomValue(position, ratio));
        EXPECT_EQ(position, k.first);
        EXPECT_EQ(ratio, k.second) << k.first;
    }
    // Beyond the table (a negative position counts as a large one) the ratio is left alone.
    for (int position : {31425, -1}) {
        host::ispSetValue(0, 1568, position);
        int got = 0, ratio = 777;
        // Being off the table is not an error: the call returns true with the position filled in,
        // and a caller can notice the missing ratio only by its unchanged start value.
        EXPECT_TRUE(c().getZoomValue(got, ratio));
        EXPECT_EQ(got, position);
        EXPECT_EQ(ratio, 777);
    }
    host::ispInjectFailure(0, 1568, IA_CMD_OPT_GET, -1);
    int position = 5, ratio = 777;
    EXPECT_FALSE(c().getZoomValue(position, ratio));
    EXPECT_EQ(ratio, 777);
}

// Commands held back by the lock still return true, so the result alone does not show whether the
// lens was addressed.
TEST_F(GateControls, ZoomFocusLockHoldsLensCommandsBack) {
    host::ispSetValue(0, 1552, 99);
    lockZoomFocus(c(), true);
    EXPECT_TRUE(c().focusFar());
    int position = 5;
    EXPECT_TRUE(c().getFocusValue(position));
    // The ISP holds 99, but the held-back read leaves the caller's 5 in place.
    EXPECT_EQ(position, 5);
    EXPECT_TRUE(c().zoomIn());
    // Checked before the iris command below, which does reach the ISP and would fill the trace.
    EXPECT_TRUE(ispCalls().empty());
    // Commands outside the lens range still reach the ISP.
    EXPECT_TRUE(c().setIrisValue(300));
    // 300 lies between the iris bounds 256 and 25600, so it arrives unchanged.
    EXPECT_EQ(host::ispValue(0, 82), 300);
}

TEST_F(GateControls, CameraVersionText) {
    // The ISP fills the 50-byte buffer; a text of 50 characters or more has no
    // terminating zero in it, and the library takes the whole buffer.
    const std::string kFull(50, 'F');
    struct Case {
        std::string isp;
        std::string expected;
    } cases[] = {
        {"V2.1.0 build 7", "V2.1.0 build 7"},
        {std::string(49, 'N'), std::string(49, 'N')},
        {kFull, kFull},
        {kFull + "beyond the buffer", kFull},
        {"", ""},
    };
    // The lengths 49, 50 and 67 lie just below, at and beyond the buffer size; the last two must
    // both come out as the same 50 characters.
    for (const Case& k : cases) {
        SCOPED_TRACE("version of " + std::to_string(k.isp.size()) + " characters");
        host::clearTrace();
        host::ispSetVersionText(0, k.isp);
        // The old text is there to show that a successful read replaces it, even with an empty
        // version, and that a failed one further down keeps it.
        std::string text = "old";
        EXPECT_TRUE(c().getCameraVerInf(text));
        EXPECT_EQ(text, k.expected);
        std::vector<host::TraceEvent> calls = host::ispCalls();
        // Must be an ASSERT, since indexing an empty vector on the next line would be undefined.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].cmd, uint32_t(IA_CMD_CAMERA_VERSION));
    }

    host::ispInjectFailure(0, IA_CMD_CAMERA_VERSION, IA_CMD_OPT_GET, -1);
    std::string text = "old";
    EXPECT_FALSE(c().getCameraVerInf(text));
    EXPECT_EQ(text, "old");
}

TEST_F(GateControls, ExecStatusOfACommand) {
    testsupport::setDebugSign("6\n");
    host::ispSetExecStatus(0, 1568, 3);
    int status = -1;
    std::string out = printed([&] { EXPECT_TRUE(c().getCmdExecStatus(1568, status)); });
    EXPECT_EQ(status, 3);
    // Filters by operation, so the status query is compared without regard to calls of other
    // kinds.
    EXPECT_EQ(ispCalls(IA_CMD_OPT_GET_EXEC_STATUS), (std::vector<Call>{{1568, IA_CMD_OPT_GET_EXEC_STATUS, 3}}));
    // The message prints the command in hexadecimal: 1568 is 6 * 256 + 2 * 16, that is 0x620.
    EXPECT_THAT(out,
                HasSubstr("=================  get exec status cmd(0x620)       value(3)   ======================\n"));

    host::ispInjectFailure(0, 1568, IA_CMD_OPT_GET_EXEC_STATUS, -1);
    EXPECT_FALSE(c().getCmdExecStatus(1568, status));
}

// ---- Lights ----------------------------------------------------------------------

using Lights = clienttest::ClientStoreTest;

// Guards the rule that the two lights are not lit together: the other light goes off before this
// one goes on. The decision rests on what the ISP reports, because the cache may disagree with it.
TEST_F(Lights, SwitchingOneOnSwitchesTheLitOtherOffFirst) {
    // The cache holds 0 for the white light, but the ISP reads it as lit: the
    // switch-off must reach the ISP all the same.
    host::ispSetValue(0, 168, 1);
    EXPECT_TRUE(c().setIRSwitch(1));
    // The order matters. A plain cached write of 0 would have been skipped here, as the cache
    // already holds 0 for command 168.
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{168, 0, 0}, {160, 0, 1}}));
    EXPECT_EQ(cached(KEY_WHITE_SWITCH), 0);
    EXPECT_EQ(cached(KEY_IR_SWITCH), 1);

    // And the other way round, with the cache holding 1 for the lit light.
    host::clearTrace();
    EXPECT_TRUE(c().setWhiteSwitch(1));
    // The switch-off must reach the ISP and also update the cache, or a later request to light 160
    // again would match a stale 1 and be skipped.
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{160, 0, 0}, {168, 0, 1}}));
    EXPECT_EQ(cached(KEY_IR_SWITCH), 0);
    EXPECT_EQ(cached(KEY_WHITE_SWITCH), 1);
}

TEST_F(Lights, OtherLightOffIsLeftAlone) {
    host::ispSetValue(0, 168, 2);  // only 1 counts as on
    EXPECT_TRUE(c().setIRSwitch(1));
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{160, 0, 1}}));
    // The other light is read exactly once, with operation 1 for get, and its 2 leads to no write.
    EXPECT_EQ(ispCalls(IA_CMD_OPT_GET), (std::vector<Call>{{168, 1, 2}}));
}

// Only a request for 1 triggers the check of the other light, so switching off or writing 2 costs
// no read, even though the ISP reports both lights as lit.
TEST_F(Lights, ValuesOtherThanOnAreWrittenWithoutLookingAtTheOtherLight) {
    host::ispSetValue(0, 168, 1);
    host::ispSetValue(0, 160, 1);
    // Succeeds without a write: the cache holds 0 for the white light, so the 1 on the ISP side
    // goes unnoticed.
    EXPECT_TRUE(c().setWhiteSwitch(0));
    EXPECT_TRUE(c().setIRSwitch(2));
    EXPECT_TRUE(ispCalls(IA_CMD_OPT_GET).empty());
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{160, 0, 2}}));  // white 0 is cached already
    EXPECT_EQ(cached(KEY_IR_SWITCH), 2);
}

// Walks through the three steps of switching on (read the other light, switch it off, write this
// one) and lets each fail in turn. The result must be false every time.
TEST_F(Lights, FailuresStopBeforeThisLightGoesOn) {
    // The other light cannot be read: nothing is changed.
    host::ispInjectFailure(0, 168, IA_CMD_OPT_GET, -1);
    EXPECT_FALSE(c().setIRSwitch(1));
    EXPECT_TRUE(ispCalls(IA_CMD_OPT_SET).empty());
    // The cache must keep 0 as well; if it already held 1, a retry would be taken for a repeat and
    // never reach the ISP.
    EXPECT_EQ(cached(KEY_IR_SWITCH), 0);

    // The other light cannot be switched off: this one stays off.
    host::ispClearFailures();
    // The other light has to read as 1, otherwise no switch-off is attempted and the failure
    // planted below is never met.
    host::ispSetValue(0, 168, 1);
    host::ispInjectFailure(0, 168, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(c().setIRSwitch(1));
    EXPECT_EQ(host::ispValue(0, 160), 0);
    EXPECT_EQ(cached(KEY_IR_SWITCH), 0);

    // This light's own write fails.
    host::ispClearFailures();
    host::ispInjectFailure(0, 160, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(c().setIRSwitch(1));
}

TEST_F(Lights, WhiteModeIsCached) {
    EXPECT_TRUE(c().setWhiteMode(2));
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{169, 0, 2}}));
    EXPECT_EQ(cached(KEY_WHITE_MODE), 2);
    host::ispInjectFailure(0, 169, IA_CMD_OPT_SET, -1);
    // Asks for 3 and not 2 again, because a value equal to the cached one would not be sent and
    // the planted failure would not be reached.
    EXPECT_FALSE(c().setWhiteMode(3));
}

// ---- Shutter stepping ------------------------------------------------------------

class Shutter : public clienttest::ClientStoreTest {
protected:
    void SetUp() override {
        ClientStoreTest::SetUp();
        setRange({1, 2, 4, 8});
    }
    // Replaces the command list as well as the range, leaving 49 as the only announced command.
    // The position of a value in items is the index that the shutter getters and setters work
    // with.
    void setRange(const std::vector<int32_t>& items) {
        host::ispSetCommandList(0, {49});
        host::IspRange range;
        range.items = items;
        host::ispSetRange(0, 49, range);
    }
    // The shutter limits written to the ISP since the last clearTrace.
    std::vector<int32_t> written() {
        // Keeps the order of the writes and ignores reads and other commands, so an empty result
        // means that the limit was not written.
        std::vector<int32_t> out;
        for (const Call& call : ispCalls(IA_CMD_OPT_SET)) {
            if (call.cmd == 49) out.push_back(call.value);
        }
        return out;
    }
};

// A step finds the current limit in the list and writes its neighbour: 4 is at index 2 of {1, 2,
// 4, 8}, so up writes 8 and down writes 2. At the ends the step stays put and writes the same
// value again, 8 for up from 8 and 1 for down from 1.
TEST_F(Shutter, StepsThroughTheRangeList) {
    struct Case {
        int32_t current;
        int index;
        int32_t up;
        int32_t down;
    };
    const std::vector<Case> cases = {{4, 2, 8, 2}, {8, 3, 8, 4}, {1, 0, 2, 1}};
    for (const Case& k : cases) {
        int index = -1;
        host::ispSetValue(0, 49, k.current);
        EXPECT_TRUE(c().getShutterValue(index));
        EXPECT_EQ(index, k.index);

        // Each write is compared with the cache, so reset it to a value off the list.
        c().setKeyValToCache(0, 49, 0, false);
        host::clearTrace();
        EXPECT_TRUE(c().shutterUp());
        EXPECT_EQ(written(), std::vector<int32_t>{k.up}) << "up from " << k.current;
        EXPECT_EQ(cached(49), k.up);

        c().setKeyValToCache(0, 49, 0, false);
        // The step up has changed the limit in the ISP, so the start value is restored; otherwise
        // the step down from 4 would begin at 8 and write 4 instead of 2.
        host::ispSetValue(0, 49, k.current);
        host::clearTrace();
        EXPECT_TRUE(c().shutterDown());
        EXPECT_EQ(written(), std::vector<int32_t>{k.down}) << "down from " << k.current;
    }
}

// A step needs a known starting point. With 3, which is not in the list, there is no neighbour to
// choose, so nothing is written and the index keeps its 9.
TEST_F(Shutter, CurrentLimitOffTheListOrUnreadable) {
    int index = 9;
    host::ispSetValue(0, 49, 3);
    EXPECT_FALSE(c().getShutterValue(index));
    EXPECT_FALSE(c().shutterUp());
    EXPECT_FALSE(c().shutterDown());
    EXPECT_EQ(index, 9);
    EXPECT_TRUE(written().empty());

    host::ispSetValue(0, 49, 4);
    // 4 is in the list, so from here on only the failed read can be the cause of the false
    // results.
    host::ispInjectFailure(0, 49, IA_CMD_OPT_GET, -1);
    EXPECT_FALSE(c().getShutterValue(index));
    EXPECT_FALSE(c().shutterUp());
    EXPECT_TRUE(written().empty());
}

// The argument is an index, not a shutter limit: with four values 0 to 3 are valid, 4 is the first
// one past the end, and index 3 writes the value 8.
TEST_F(Shutter, SetByIndexWithinTheTableOnly) {
    EXPECT_FALSE(c().setShutterValue(4));
    EXPECT_FALSE(c().setShutterValue(-1));
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(c().setShutterValue(3));
    EXPECT_EQ(written(), std::vector<int32_t>{8});
    EXPECT_EQ(cached(49), 8);
    host::ispInjectFailure(0, 49, IA_CMD_OPT_SET, -1);
    // Index 0 stands for the value 1, which differs from the cached 8, so the write is really
    // attempted and meets the failure.
    EXPECT_FALSE(c().setShutterValue(0));
}

// The table holds at most 30 values even when the ISP reports more. Of the 40 values 10 to 400,
// index 29 is the last usable one and gives 300.
TEST_F(Shutter, OnlyTheFirstThirtyValuesCount) {
    std::vector<int32_t> items;
    for (int i = 1; i <= 40; ++i) items.push_back(i * 10);
    setRange(items);
    EXPECT_FALSE(c().setShutterValue(30));
    EXPECT_TRUE(c().setShutterValue(29));
    EXPECT_EQ(written(), std::vector<int32_t>{300});

    // The 30th value is the last: stepping up from it writes it again.
    c().setKeyValToCache(0, 49, 0, false);
    host::ispSetValue(0, 49, 300);
    host::clearTrace();
    EXPECT_TRUE(c().shutterUp());
    EXPECT_EQ(written(), std::vector<int32_t>{300});
    // 310 is the 31st value the ISP reports, but it is beyond the table, so it counts as not
    // listed.
    host::ispSetValue(0, 49, 310);
    int index = -1;
    EXPECT_FALSE(c().getShutterValue(index));
}

TEST_F(Shutter, NoRangeMeansAnEmptyTable) {
    // The range from SetUp is still installed for 49; taking the command off the list is enough to
    // leave the table empty.
    host::ispSetCommandList(0, {});
    host::ispSetValue(0, 49, 4);
    int index = -1;
    // With no entries the current limit 4 cannot be found, index 0 is already out of range and a
    // step has nowhere to go, so all three calls fail without a write.
    EXPECT_FALSE(c().getShutterValue(index));
    EXPECT_FALSE(c().setShutterValue(0));
    EXPECT_FALSE(c().shutterDown());
    EXPECT_TRUE(written().empty());
}

}  // namespace
