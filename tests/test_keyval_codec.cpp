// Tests of the parameter text codec: parsing, rendering and ISP capability correction.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Console.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "Records.h"
#include "SensorKeyVal.h"
#include "ia_ioctrl.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using testsupport::DeviceRootTest;
using testsupport::printed;
using testsupport::StdoutCapture;

// Tests the conversion between text such as "(34,50)(2337,60)" and key/value arrays, and the
// correction that replaces values with ones the ISP accepts. The parse and render helpers wrap the
// two conversions, and parse also checks on each call that the capacity is respected. The
// correction tests set ranges, a command list and failures through the host controls, run
// keyval_correct, then compare the array, the recorded ISP calls and the console output. The
// command list decides what gets corrected, so tests that expect a change set it before the run.
std::vector<KeyVal> parse(const std::string& text, u32 capacity = 64) {
    std::vector<KeyVal> out(capacity + 1, KeyVal{0xDEADBEEF, 0x5EED});
    // Starts above the capacities used here, so a parser that never sets the count fails the check
    // below.
    u32 count = 12345;
    keyval_str2st(text, out.data(), &count, capacity);
    EXPECT_LE(count, capacity);
    // The slot after the capacity is never written.
    EXPECT_EQ(out[capacity].key, 0xDEADBEEFu);
    // Cuts off the filler slots, so callers compare just the pairs that were read.
    out.resize(count);
    return out;
}

std::string render(std::vector<KeyVal> entries, const std::string& before = "") {
    std::string text = before;
    // For an empty vector the count is 0 and the data pointer may be null, so the renderer must
    // not touch the array then.
    keyval_st2str(text, entries.data(), static_cast<u32>(entries.size()));
    return text;
}

struct ParseCase {
    std::string text;
    std::vector<KeyVal> expected;
};

// A stretch runs from an opening bracket to the next closing one and must begin with number,
// comma, number; whatever follows the second number is ignored, as in "(1,2,3)". Blanks may
// precede a number but not the comma. In "((1,2)(3,4)" the first stretch is "((1,2)", which does
// not start with a number, so only {3, 4} is read. Keys are read as signed, which turns -1 into
// 4294967295.
TEST(KeyValParse, ReadsOnlyCompleteStretchesOfTwoNumbers) {
    const std::vector<ParseCase> cases = {
        {"", {}},
        {"abc", {}},
        {"(1,2", {}},
        {"(34,50)(2337,60)", {{34, 50}, {2337, 60}}},
        {"(34,50),(2337,60)", {{34, 50}, {2337, 60}}},
        {"(34,50) (2337,60)\n", {{34, 50}, {2337, 60}}},
        {"(1,2)(", {{1, 2}}},
        {"(1,2)(3,4", {{1, 2}}},
        {"( 5, -7)", {{5, -7}}},
        {"(\t+5,\n-7)", {{5, -7}}},
        {"(-1,0)", {{4294967295u, 0}}},
        {")(1,2)", {{1, 2}}},
        {"(1,2 )", {{1, 2}}},
        {"(1,2,3)", {{1, 2}}},
        {"(1,2x)", {{1, 2}}},
        {"(7,7)(7,8)", {{7, 7}, {7, 8}}},
        {"(2147483647,-2147483648)", {{2147483647u, -2147483647 - 1}}},
        // Stretches that do not read as two numbers are skipped, never stored with
        // the previous pair's numbers.
        {"(1,2)(5)(3,4)", {{1, 2}, {3, 4}}},
        {"(1,2)(a,b)", {{1, 2}}},
        {"(1,2)(1 ,2)", {{1, 2}}},
        // The comma is what separates key and value; nothing else stands in for it.
        {"(1;2)(1 2)(1x2)(3,4)", {{3, 4}}},
        {"(1,2)()(3,4)", {{1, 2}, {3, 4}}},
        {"(9,9)(8,)", {{9, 9}}},
        {"(9,9)(,8)", {{9, 9}}},
        {"(- 1,2)", {}},
        {"((1,2)(3,4)", {{3, 4}}},
        // Numbers outside the signed 32-bit range do not read.
        {"(2147483648,1)(1,-2147483649)(4294967295,0)(5,6)", {{5, 6}}},
        {"(1,99999999999999999999999)(2,3)", {{2, 3}}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parse(c.text), c.expected) << "text: " << c.text;
    }
}

TEST(KeyValParse, EmbeddedZeroBytesAreOrdinaryCharacters) {
    // The explicit length is needed because a plain literal would end at the zero byte. Zero is
    // not a blank, so it spoils the second number and the whole stretch is skipped.
    EXPECT_EQ(parse(std::string("(1,\0 2)(3,4)", 12)), (std::vector<KeyVal>{{3, 4}}));
    // Here the zero follows a complete second number and counts as ignored trailing text.
    EXPECT_EQ(parse(std::string("(1,2\0)(3,4)", 11)), (std::vector<KeyVal>{{1, 2}, {3, 4}}));
    EXPECT_EQ(parse(std::string("\0(5,6)", 6)), (std::vector<KeyVal>{{5, 6}}));
}

TEST(KeyValParse, SurplusPairsBeyondTheCapacityAreDropped) {
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "(" + std::to_string(i) + "," + std::to_string(-i) + ")";
    std::vector<KeyVal> got = parse(text, 4);
    EXPECT_EQ(got, (std::vector<KeyVal>{{0, 0}, {1, -1}, {2, -2}, {3, -3}}));
    // With capacity 0 the guard slot is the very first element, so even a single write would be
    // caught.
    EXPECT_TRUE(parse(text, 0).empty());
}

TEST(KeyValParse, UnboundedFormReadsEveryPair) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "(" + std::to_string(i) + ",1)";
    // The call without a capacity has no limit, so the array must have room for every pair in the
    // text.
    std::vector<KeyVal> out(500);
    u32 count = 0;
    keyval_str2st(text, out.data(), &count);
    ASSERT_EQ(count, 500u);
    EXPECT_EQ(out[499].key, 499u);
}

TEST(KeyValRender, AppendsFullPairsBackToBack) {
    EXPECT_EQ(render({{34, 50}, {2337, -1}}, "x"), "x(34,50)(2337,-1)");
    EXPECT_EQ(render({}, "x"), "x");
    // Keys are printed as signed numbers, the form in which the parser accepts them.
    EXPECT_EQ(render({{4294967295u, 0}}), "(-1,0)");
    EXPECT_EQ(render({{2147483648u, -2147483647 - 1}, {2147483647u, 2147483647}}),
              "(-2147483648,-2147483648)(2147483647,2147483647)");
}

TEST(KeyValRender, RenderedTextParsesBackToTheSameEntries) {
    // The last two keys exceed the signed range. They survive as -1 and -2147483648; printed
    // unsigned, the parser would skip them.
    std::vector<KeyVal> entries = {{0, 0}, {34, 50}, {4294967295u, -5}, {2147483648u, 2147483647}};
    EXPECT_EQ(parse(render(entries)), entries);
}

// ---- Correction ---------------------------------------------------------

class KeyValCorrect : public DeviceRootTest {
protected:
    static constexpr int kChannel = 1;

    void SetUp() override {
        // The base set-up runs first, before the host controls are used.
        DeviceRootTest::SetUp();
        host::IspRange range;
        // Nearest item means that 5 becomes 4 and 7 becomes 8, the two changes expected in the
        // tests below. No command list is set here.
        range.items = {1, 2, 4, 8};
        for (uint32_t cmd : {49u, 82u}) {
            host::ispSetRange(kChannel, cmd, range);
            host::ispSetCorrectRule(kChannel, cmd, host::CorrectRule::NearestItem);
        }
    }

    // Runs the correction and returns its console output.
    std::string correct(std::vector<KeyVal>& entries) {
        StdoutCapture capture;
        capture.start();
        // Success is expected even in the tests that inject ISP failures, so problems show in the
        // console output and not in the return value.
        EXPECT_EQ(keyval_correct(kChannel, entries.data(), static_cast<u32>(entries.size())), SNS_SUCCESS);
        return capture.stop();
    }
};

TEST_F(KeyValCorrect, IspThatListsNothingLeavesTheArray) {
    std::vector<KeyVal> entries = {{49, 5}, {82, 7}};
    std::string out = correct(entries);
    EXPECT_EQ(entries, (std::vector<KeyVal>{{49, 5}, {82, 7}}));
    std::vector<host::TraceEvent> calls = host::ispCalls();
    // With nothing listed, the query for the list is the one and only ISP call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cmd, uint32_t(IA_CMD_DYNAMIC_PARAMS_CMDS_GET));
    EXPECT_EQ(calls[0].option, IA_CMD_OPT_GET);
    EXPECT_EQ(calls[0].channel, kChannel);
    EXPECT_THAT(out, Not(HasSubstr("Assertion failed")));
}

TEST_F(KeyValCorrect, CorrectsListedCommandsInListOrderAndReportsMissingOnes) {
    // 1537 is listed but absent from the array, which is reported; 34 is in the array but not
    // listed, so it stays as it is.
    host::ispSetCommandList(kChannel, {82, 1537, 49});
    std::vector<KeyVal> entries = {{49, 5}, {34, 3}, {82, 7}};
    std::string out = correct(entries);
    EXPECT_EQ(entries, (std::vector<KeyVal>{{49, 4}, {34, 3}, {82, 8}}));
    EXPECT_THAT(out, HasSubstr("-1 != index   ~~~Assertion failed."));

    std::vector<host::TraceEvent> corrections = host::ispCalls(IA_CMD_OPT_CORRECT_PARAM);
    ASSERT_EQ(corrections.size(), 2u);
    // The calls follow the order of the list, 82 before 49, although the array holds 49 first.
    EXPECT_EQ(corrections[0].cmd, 82u);
    EXPECT_EQ(corrections[1].cmd, 49u);
    EXPECT_EQ(corrections[1].channel, kChannel);
}

TEST_F(KeyValCorrect, OnlyTheFirstEntryOfADuplicatedKeyIsCorrected) {
    host::ispSetCommandList(kChannel, {49});
    // Each listed command corrects one entry, the first with that key, so the second keeps 5.
    std::vector<KeyVal> entries = {{49, 5}, {49, 5}};
    correct(entries);
    EXPECT_EQ(entries, (std::vector<KeyVal>{{49, 4}, {49, 5}}));
}

TEST_F(KeyValCorrect, FailuresAreReportedAndTheRestGoesOn) {
    host::ispSetCommandList(kChannel, {82, 49});
    // The failing command comes first in the list, so the corrected 49 proves that the loop
    // continues after an error.
    host::ispInjectFailure(kChannel, 82, IA_CMD_OPT_CORRECT_PARAM, -3);
    std::vector<KeyVal> entries = {{49, 5}, {82, 7}};
    std::string out = correct(entries);
    EXPECT_EQ(entries, (std::vector<KeyVal>{{49, 4}, {82, 7}}));
    // The printed line contains the checked condition as source text, so renaming a variable in
    // that condition changes this expected string.
    EXPECT_THAT(out, HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                               "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)   ~~~Assertion failed."));
}

TEST_F(KeyValCorrect, FailedCommandListQueryCorrectsNothing) {
    // 49 is listed and would be corrected to 4, so the unchanged value is due to the failed query
    // alone.
    host::ispSetCommandList(kChannel, {49});
    host::ispInjectFailure(kChannel, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, -1);
    std::vector<KeyVal> entries = {{49, 5}};
    std::string out = correct(entries);
    EXPECT_EQ(entries, (std::vector<KeyVal>{{49, 5}}));
    EXPECT_TRUE(host::ispCalls(IA_CMD_OPT_CORRECT_PARAM).empty());
    EXPECT_THAT(out,
                HasSubstr("SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
                          "(void*)(&dnaCmdList))   ~~~Assertion failed."));
}

TEST_F(KeyValCorrect, NullArrayIsReportedAndNothingIsAsked) {
    // The count of 3 does not matter: the null array is noticed before any ISP call, and the
    // result is still success.
    std::string out = printed([&] { EXPECT_EQ(keyval_correct(kChannel, nullptr, 3), SNS_SUCCESS); });
    EXPECT_THAT(out, HasSubstr("NULL != p_pKeyval   ~~~Assertion failed."));
    EXPECT_TRUE(host::ispCalls().empty());
}

TEST_F(KeyValCorrect, DebugLinesShowTheValueBeforeAndAfter) {
    testsupport::setDebugSign("6\n");
    host::ispSetCommandList(kChannel, {49});
    std::vector<KeyVal> entries = {{49, 5}};
    std::string out = correct(entries);
    const std::string before = "before correct: (49,5)\n";
    const std::string after = "after correct: (49,4)\n";
    // Fatal checks, because find returns npos for missing text and the order comparison below
    // would then mean nothing.
    ASSERT_THAT(out, HasSubstr(before));
    ASSERT_THAT(out, HasSubstr(after));
    EXPECT_LT(out.find(before), out.find(after));
}

}  // namespace
