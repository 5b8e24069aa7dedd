// Tests of the parameter text interface: writes by text and key, reads by key, id list and whole scheme, sensor check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorKeyVal.h"
#include "ia_ioctrl.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using testsupport::ispCalls;
using testsupport::printed;
using Call = testsupport::IspCall;

// Drives the controller's text interface and checks up to three places a value can reach: the
// calls recorded for the ISP, the cached scheme, and the scheme file. They can differ, since force
// mode skips the cache and a plain write skips the file. Tests start from a built store in which
// 34 holds 50, 2337 holds 60, and 2384, 144 and 49 hold 0.
class ParamText : public clienttest::ClientStoreTest {
protected:
    // The value scheme 0's file holds for a key.
    static int32_t fileValue(uint32_t key) { return testsupport::schemeFileValue(0, key); }
};

// ---- Writes ------------------------------------------------------------------------

TEST_F(ParamText, TextIsParsedAndAppliedInEitherMode) {
    EXPECT_EQ(c().setParameters("(34,51) (2337,61)\n", true), SNS_SUCCESS);
    // The fields of a Call are key, option and value, so the 0 in the middle is the set option.
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{34, 0, 51}, {2337, 0, 61}}));
    EXPECT_EQ(cached(34), 51);
    EXPECT_EQ(cached(2337), 61);

    // Compare-and-record mode skips values in force; force mode sends them again.
    host::clearTrace();
    EXPECT_EQ(c().setParameters("(34,51)", true), SNS_SUCCESS);
    EXPECT_TRUE(ispCalls().empty());
    EXPECT_EQ(c().setParameters("(34,51)", false), SNS_SUCCESS);
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{34, 0, 51}}));
}

TEST_F(ParamText, TextWithoutACompletePairAppliesNothing) {
    // Force mode is used so that a pair read by mistake would show up as an ISP call and could not
    // be skipped as already in force.
    for (const char* text : {"", "abc", "(34,5", "(34)", "(a,b)"}) {
        EXPECT_EQ(c().setParameters(text, false), SNS_SUCCESS) << text;
    }
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(ParamText, MalformedStretchIsNotAppliedWithThePreviousPairsValue) {
    // 2337 has no value and 5 has no key. A parser that kept its last value would send 2337 as 52
    // here.
    EXPECT_EQ(c().setParameters("(34,52)(2337)(5)", false), SNS_SUCCESS);
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{34, 0, 52}}));
}

TEST_F(ParamText, PairsBeyondTheScratchArrayAreDropped) {
    const u32 capacity = c().getKeyValSum();
    std::string text;
    // The pairs carry rising values, so the last one sent shows where the cut is. With a capacity
    // of 12, the values 100 to 111 would be sent and 112 to 131 dropped. Force mode keeps repeats
    // of key 34 from being compared with the cache.
    for (u32 i = 0; i < capacity + 20; ++i) text += "(34," + std::to_string(100 + i) + ")";
    EXPECT_EQ(c().setParameters(text, false), SNS_SUCCESS);
    std::vector<Call> sets = ispCalls(IA_CMD_OPT_SET);
    ASSERT_EQ(sets.size(), capacity);
    EXPECT_EQ(sets.back().value, static_cast<int32_t>(100 + capacity - 1));
}

TEST_F(ParamText, FailedApplicationGivesTheNegatedKey) {
    // Pairs are applied in text order. 34 is recorded before the failure, 2337 keeps 60, and 49 is
    // not reached, so a failed call can leave part of the text in force.
    host::ispInjectFailure(0, 2337, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(c().setParameters("(34,53)(2337,63)(49,2)", true), -2337);
    EXPECT_EQ(cached(34), 53);
    EXPECT_EQ(cached(2337), 60);
    EXPECT_EQ(cached(49), 0);
    EXPECT_EQ(c().setParameter(2337, 64, true), -2337);
}

TEST_F(ParamText, SingleKeyWriteIsRecordedAndReadBackFromTheCache) {
    EXPECT_EQ(c().setParameter(34, 70, true), SNS_SUCCESS);
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{34, 0, 70}}));
    host::ispSetValue(0, 34, 99);  // the cache is the source, whatever the ISP reports
    host::clearTrace();
    int v = 0;
    EXPECT_TRUE(c().getParameter(34, v));
    EXPECT_EQ(v, 70);
    EXPECT_TRUE(ispCalls().empty());

    // Force mode sends the value but does not record it.
    EXPECT_EQ(c().setParameter(34, 71, false), SNS_SUCCESS);
    EXPECT_EQ(cached(34), 70);
}

TEST_F(ParamText, ForcedWriteReachesTheIspAndIsRecorded) {
    // Combines the two modes: like force mode it sends a value that is already in force, and like
    // compare mode it records the result. A refused value leaves the cache at the last one
    // accepted.
    EXPECT_EQ(c().setParameterForced(34, 50), SNS_SUCCESS);  // the cache holds 50 already
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{34, 0, 50}}));
    EXPECT_EQ(c().setParameterForced(34, 54), SNS_SUCCESS);
    EXPECT_EQ(cached(34), 54);
    host::ispInjectFailure(0, 34, IA_CMD_OPT_SET, -1);
    EXPECT_EQ(c().setParameterForced(34, 55), -34);
    EXPECT_EQ(cached(34), 54);
}

TEST_F(ParamText, MirrorModeIsSavedOnlyWhenApplied) {
    // A change that is only cached, so that a flush shows in the file.
    ASSERT_EQ(c().setParameter(34, 77, true), SNS_SUCCESS);
    // The failure covers the mirror set, so no flush may follow and the file must still hold 50
    // for key 34. Once the set succeeds, the flush writes the whole scheme and takes the cached 77
    // along.
    host::ispInjectFailure(0, 2384, IA_CMD_OPT_SET, -1);
    EXPECT_FALSE(c().setMirrorMode(1));
    EXPECT_EQ(fileValue(34), 50);
    EXPECT_EQ(fileValue(2384), 0);

    host::ispClearFailures();
    EXPECT_TRUE(c().setMirrorMode(1));
    EXPECT_EQ(fileValue(34), 77);
    EXPECT_EQ(fileValue(2384), 1);
    int v = -1;
    EXPECT_TRUE(c().getMirrorValue(v));
    EXPECT_EQ(v, 1);
}

TEST_F(ParamText, DayNightModeIsAppliedWithoutSaving) {
    EXPECT_TRUE(c().setDNMode(2));
    EXPECT_EQ(ispCalls(IA_CMD_OPT_SET), (std::vector<Call>{{144, 0, 2}}));
    EXPECT_EQ(cached(144), 2);
    EXPECT_EQ(fileValue(144), 0);
    host::ispInjectFailure(0, 144, IA_CMD_OPT_SET, -1);
    // 1 differs from the cached 2, so the value goes to the ISP and meets the failure.
    EXPECT_FALSE(c().setDNMode(1));
}

// ---- Single reads ------------------------------------------------------------------

TEST_F(ParamText, ReadSources) {
    // ispValue is chosen to differ from what the cache holds, so the answer tells which source was
    // used. asksIsp also asks for exactly one get call, or none at all. A missing infrared key
    // still counts as a successful read, with -1 as its value.
    struct Case {
        int key;
        int32_t ispValue;
        int expected;
        bool asksIsp;
    };
    const std::vector<Case> cases = {
        {34, 99, 50, false},   // cached
        {2385, 99, 0, false},  // cached (beaway)
        {160, 99, 0, false},   // infrared switch, cached
        {161, 99, -1, false},  // infrared keys the scheme lacks answer -1
        {163, 99, -1, false}, {165, 99, -1, false},
        {167, 99, -1, false}, {162, 99, 99, true},  // other uncached keys come from the ISP
        {2368, -8, -8, true},
    };
    for (const Case& k : cases) {
        host::ispSetValue(0, static_cast<uint32_t>(k.key), k.ispValue);
        host::clearTrace();
        int v = 12345;
        EXPECT_TRUE(c().getParameter(k.key, v)) << k.key;
        EXPECT_EQ(v, k.expected) << k.key;
        std::vector<Call> expectedCalls;
        if (k.asksIsp) expectedCalls.push_back({static_cast<uint32_t>(k.key), IA_CMD_OPT_GET, k.ispValue});
        EXPECT_EQ(ispCalls(), expectedCalls) << k.key;
    }
    int v = -1;
    EXPECT_TRUE(c().getBeaway(v));
    EXPECT_EQ(v, 0);
}

TEST_F(ParamText, RefusedIspReadIsReported) {
    host::ispInjectFailure(0, 2368, IA_CMD_OPT_GET, -4);
    int v = 7;
    bool ok = true;
    std::string out = printed([&] { ok = c().getParameter(2368, v); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(v, 7);
    EXPECT_THAT(out, HasSubstr("SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)   ~~~Assertion failed."));
    EXPECT_THAT(out, HasSubstr("get key(2368) val from 2a err"));
}

TEST_F(ParamText, LensReadHeldBackByTheLockLeavesTheValue) {
    host::ispSetValue(0, 1552, 400);
    testsupport::lockZoomFocus(c(), true);
    int v = 7;
    // While zoom and focus are locked the read returns true without asking the ISP or writing the
    // output, so a caller must set the variable beforehand to notice that no value came.
    EXPECT_TRUE(c().getParameter(1552, v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(ispCalls().empty());
}

// ---- Id lists ----------------------------------------------------------------------

TEST_F(ParamText, IdListReadsEachKey) {
    std::string out = "old";
    std::string console = printed([&] { EXPECT_TRUE(c().getParameters("(34,2337)", out)); });
    EXPECT_EQ(out, "(34,50)(2337,60)");
    EXPECT_THAT(console, HasSubstr("@@ out_Parameters = (34,50)(2337,60) @@\n"));
}

TEST_F(ParamText, MalformedIdListsAreRefused) {
    // The text must start with an opening bracket, end with the closing one and hold something
    // between them. A blank on either side or a second bracketed group is enough to refuse it, and
    // the output is then left alone.
    for (const char* ids : {"34,2337", "()", "(34)(2337)", "(34,2337) ", "", "(", ")", " (34)", "(34"}) {
        std::string out = "untouched";
        bool ok = true;
        std::string console = printed([&] { ok = c().getParameters(ids, out); });
        EXPECT_FALSE(ok) << ids;
        EXPECT_EQ(out, "untouched") << ids;
        EXPECT_THAT(console, HasSubstr(std::string(" getParameters fail p_strIds = ") + ids + " \n"));
        EXPECT_THAT(console, Not(HasSubstr("@@ out_Parameters"))) << ids;
    }
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(ParamText, IdsThatCannotBeReadAreLeftOut) {
    host::ispInjectFailure(0, 2368, IA_CMD_OPT_GET, -1);
    host::ispSetValue(0, 162, 5);
    std::string out;
    EXPECT_TRUE(c().getParameters("(2368,34,162)", out));
    EXPECT_EQ(out, "(34,50)(162,5)");

    // No id readable at all: still true, with an empty text.
    out = "old";
    EXPECT_TRUE(c().getParameters("(2368)", out));
    EXPECT_EQ(out, "");
}

TEST_F(ParamText, HeldBackIdIsReportedAsUnknown) {
    host::ispSetValue(0, 1552, 400);
    testsupport::lockZoomFocus(c(), true);
    std::string out;
    EXPECT_TRUE(c().getParameters("(1552,34,1568)", out));
    // A locked read succeeds without giving a value, so keys 1552 and 1568 stay in the answer as
    // -1. A read that fails is left out instead.
    EXPECT_EQ(out, "(1552,-1)(34,50)(1568,-1)");
}

TEST_F(ParamText, ItemsReadAsAtoiWithinThe32BitRange) {
    host::ispSetValue(0, 0, 3);
    std::string out;
    // Empty and non-numeric items read as 0; white space and trailing text as atoi does.
    EXPECT_TRUE(c().getParameters("(34,, 2337,x,34abc)", out));
    // The five items are 34, an empty one, 2337 with a leading blank, x, and 34abc. The empty one
    // and x both become key 0, for which the ISP was given 3.
    EXPECT_EQ(out, "(34,50)(0,3)(2337,60)(0,3)(34,50)");

    // Numbers beyond the 32-bit range are not read.
    EXPECT_TRUE(c().getParameters("(2147483648,34,-2147483649,99999999999999999999)", out));
    // 2147483648 is one above the largest 32-bit value and -2147483649 one below the smallest.
    // Such items are dropped, not clamped or wrapped to some other key.
    EXPECT_EQ(out, "(34,50)");

    // An embedded zero byte ends the number like any other character.
    EXPECT_TRUE(c().getParameters(std::string("(34\0"
                                              "99,2337)",
                                              12),
                                  out));
    // The length of 12 passed above keeps the zero byte and what follows it in the string; without
    // it the text would end after 34 and lack its closing bracket.
    EXPECT_EQ(out, "(34,50)(2337,60)");
}

TEST_F(ParamText, ParseSensorParameterSplitsTheInside) {
    std::vector<std::string> items;
    EXPECT_TRUE(c().parseSensorParameter("(34,2337,2384)", items));
    EXPECT_EQ(items, (std::vector<std::string>{"34", "2337", "2384"}));
    items.clear();
    EXPECT_TRUE(c().parseSensorParameter("(1,,2)", items));
    EXPECT_EQ(items, (std::vector<std::string>{"1", "", "2"}));
    items.clear();
    EXPECT_FALSE(c().parseSensorParameter("(34,2337)x", items));
    EXPECT_TRUE(items.empty());
}

TEST_F(ParamText, IdListReadsInterleaveWithWritesFromAnotherThread) {
    const int kRounds = 200;
    // A write sets both keys to the same number, so a mixed answer such as (34,120)(2337,119)
    // means the reader came between two steps. That is allowed; 50 and 60 are accepted as the
    // values from before the first write.
    std::thread writer([this] {
        for (int v = 0; v < kRounds; ++v) {
            c().setParameters("(34," + std::to_string(v) + ")(2337," + std::to_string(v) + ")", true);
        }
    });
    // Each key is read under its own hold, so the two values may come from
    // different writes, but each is one that was written.
    for (int i = 0; i < kRounds; ++i) {
        std::string out;
        ASSERT_TRUE(c().getParameters("(34,2337)", out));
        int a = -1, b = -1;
        ASSERT_EQ(sscanf(out.c_str(), "(34,%d)(2337,%d)", &a, &b), 2) << out;
        EXPECT_TRUE((a == 50 || (a >= 0 && a < kRounds)) && (b == 60 || (b >= 0 && b < kRounds))) << out;
    }
    // The writer must have finished before the last check, which expects the final value, 199.
    writer.join();
    EXPECT_EQ(cached(34), kRounds - 1);
}

// ---- Whole scheme --------------------------------------------------------------------

TEST_F(ParamText, AllParametersAreCorrectedInPlaceAndAppended) {
    // The ISP lists 49 and snaps it to its nearest item; the correction stays in the cache.
    host::ispSetCommandList(0, {49});
    host::IspRange range;
    range.items = {1, 2, 4, 8};
    host::ispSetRange(0, 49, range);
    host::ispSetCorrectRule(0, 49, host::CorrectRule::NearestItem);

    std::string out = "x";
    EXPECT_TRUE(c().getAllParameters(out));
    std::vector<KeyVal> corrected = clienttest::factoryList();
    // Key 49 is the last entry of the factory list and holds 0. The nearest item in 1, 2, 4, 8 is
    // 1, so this is the one row that changes.
    corrected.back() = {49, 1};
    std::string expected = "x";
    keyval_st2str(expected, corrected.data(), static_cast<u32>(corrected.size()));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(cached(49), 1);
    EXPECT_EQ(host::ispCalls(IA_CMD_OPT_CORRECT_PARAM).size(), 1u);
}

using ParamTextWithoutStore = testsupport::DeviceRootTest;

TEST_F(ParamTextWithoutStore, BeforeInitNothingIsReportedOrApplied) {
    ISensorController controller;
    std::string out = "x";
    EXPECT_TRUE(controller.getAllParameters(out));
    EXPECT_EQ(out, "x");
    EXPECT_EQ(controller.setParameters("(34,1)", true), SNS_SUCCESS);
}

// ---- Sensor check ----------------------------------------------------------------------

TEST_F(ParamText, SensorCheckReadReplacesTheTextByTheAnswer) {
    host::ispSetSensorCheckAnswer(0, 42);
    std::string request = "(5,2,9)";
    EXPECT_EQ(c().SensorCheck(request), 0);
    EXPECT_EQ(request, "42");
    std::vector<host::TraceEvent> calls = host::ispCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmd, uint32_t(IA_CMD_SENSOR_CHECK));
    EXPECT_EQ(calls[0].option, IA_CMD_OPT_GET);
    // The second item, 2, makes the request a read. The first three words are the request, and the
    // fourth is where the ISP puts its answer, which then replaces the text.
    EXPECT_EQ(calls[0].words, (std::vector<int32_t>{5, 2, 9, 42}));
}

TEST_F(ParamText, SensorCheckOtherRequestsAreSets) {
    std::string request = "(5,1,0)";
    EXPECT_EQ(c().SensorCheck(request), 0);
    EXPECT_EQ(request, "(5,1,0)");
    std::vector<host::TraceEvent> calls = host::ispCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].option, IA_CMD_OPT_SET);
    // With 1 as the second item the request is a set and the text is not replaced. The fourth word
    // is left out of the comparison, as it carries no request data.
    EXPECT_EQ(std::vector<int32_t>(calls[0].words.begin(), calls[0].words.begin() + 3),
              (std::vector<int32_t>{5, 1, 0}));
}

TEST_F(ParamText, SensorCheckPassesTheIspResultThrough) {
    host::ispInjectFailure(0, IA_CMD_SENSOR_CHECK, -1, 9);
    std::string request = "(5,2,0)";
    EXPECT_EQ(c().SensorCheck(request), 9);
    EXPECT_EQ(request, "0");  // the answer field is written whatever the ISP returned
    request = "(5,0,0)";
    EXPECT_EQ(c().SensorCheck(request), 9);
}

TEST_F(ParamText, SensorCheckRefusesRequestsItCannotRead) {
    // At least three items in one pair of brackets are needed, and each has to fit in 32 bits.
    // 4294967296 is 2^32 and would turn into 0 if it were cut to that size, so the request is
    // refused with -1 and nothing is sent.
    for (const char* request : {"5,2,0", "()", "(5,2)", "(5)", "(5,2,0) ", "(5,4294967296,0)"}) {
        std::string text = request;
        int rc = 0;
        std::string console = printed([&] { rc = c().SensorCheck(text); });
        EXPECT_EQ(rc, -1) << request;
        EXPECT_EQ(text, request);
        EXPECT_THAT(console, HasSubstr(std::string(" getParameters fail p_strIds = ") + request + " \n"));
    }
    EXPECT_TRUE(ispCalls().empty());
}

TEST_F(ParamText, SensorCheckOnCameraTwoUsesChannelOne) {
    // Camera numbers start at 1 and ISP channels at 0, so camera 2 answers on channel 1. The
    // request has four items, which is accepted, and its second item, 2, again makes it a read.
    c().setChannelID(2);
    host::ispSetSensorCheckAnswer(1, 7);
    std::string request = "(1,2,3,4)";
    EXPECT_EQ(c().SensorCheck(request), 0);
    EXPECT_EQ(request, "7");
    ASSERT_EQ(host::ispCalls().size(), 1u);
    EXPECT_EQ(host::ispCalls()[0].channel, 1);
}

}  // namespace
