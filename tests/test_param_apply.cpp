// Parameter application: skip test and recording, scheme mode, keys never sent,
// camera-2 dispatch, day/night sharing, unknown keys and the first-failure stop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Console.h"
#include "ParamCoreFixture.h"

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::HasSubstrIf;

namespace {

using paramcore::ParamCoreTest;
using testsupport::ispSets;
using testsupport::Pair;
using testsupport::printed;
using testsupport::SameRecords;
using testsupport::videoSent;

// Row positions count here as well as keys: tests below read 34 at position 7 and 2337 at position
// 8, and reach rows 10 to 16 (144 to 152) by offset. A row inserted before those shifts the
// lookups without a compile error, so new rows belong at the end.
const std::vector<KeyVal> kFactory = {
    {8000, 0},  {8001, 7},  {8002, 0}, {8003, 19}, {8004, 0}, {10, 0},   {11, 0},  {34, 50},
    {2337, 60}, {2353, 50}, {144, 0},  {145, 30},  {146, 70}, {149, 18}, {150, 0}, {151, 6},
    {152, 0},   {154, 5},   {2384, 0}, {2416, 0},  {8201, 0}, {8217, 0},
};

class ParamApplyTest : public ParamCoreTest {
protected:
    void SetUp() override {
        ParamCoreTest::SetUp();
        build(4, kFactory);
        makeCurrent(0);
    }
};

TEST_F(ParamApplyTest, NoEntriesPrintsOnlyTheNewline) {
    testsupport::StdoutCapture out;
    out.start();
    EXPECT_EQ(0, ctrl->setParameters(nullptr, 0, true));
    EXPECT_EQ("\n", out.stop());
    EXPECT_TRUE(host::trace().empty());
}

// With true as the last argument an entry is first compared with the current scheme. Keys 34 and
// 2353 already hold 50 and are skipped, while 2337 goes from 60 to 61 and is therefore sent and
// recorded.
TEST_F(ParamApplyTest, CompareAndRecordSkipsValuesInForceAndRecordsTheRest) {
    EXPECT_EQ(0, apply({{34, 50}, {2337, 61}, {2353, 50}}, true));
    EXPECT_EQ((std::vector<Pair>{{2337, 61}}), ispSets());
    EXPECT_EQ(61, stored(0, 2337));

    host::clearTrace();
    std::vector<KeyVal> before = scheme(0);
    EXPECT_EQ(0, apply({{34, 50}, {2337, 61}}, true));
    EXPECT_TRUE(ispSets().empty()) << "everything already in force";
    EXPECT_TRUE(SameRecords(before, scheme(0)));
}

// With false the comparison is left out: 34 is sent although 50 is already stored, and 2337 is
// sent as 99 while the scheme keeps 60. After such a call the ISP and the store can differ.
TEST_F(ParamApplyTest, ForceModeSendsEveryValueAndRecordsNothing) {
    EXPECT_EQ(0, apply({{34, 50}, {2337, 99}}, false));
    EXPECT_EQ((std::vector<Pair>{{34, 50}, {2337, 99}}), ispSets());
    EXPECT_EQ(60, stored(0, 2337));
}

TEST_F(ParamApplyTest, SkipLineAtDebugLevelSix) {
    testsupport::setDebugSign("6\n");
    std::string text = printed([&] { apply({{34, 50}}, true); });
    EXPECT_THAT(
        text,
        HasSubstr("ignore, (34,50) is newest, m_nFlags.switching_flag(0), m_nLastScheme(-1), m_nCurScheme(0)!!!\n"));
}

// Key 8000 in scheme 0 sets the mode flags and the other user schemes, in both modes.
TEST_F(ParamApplyTest, SchemeModeKeyInSchemeZero) {
    struct Case {
        int32_t value;
        bool cache;
        bool byTime, byDN;
        int32_t others;
    } cases[] = {
        {1, true, true, false, 1},  {2, true, false, true, 2},  {5, true, false, false, 0},
        {1, false, true, false, 1}, {2, false, false, true, 2}, {0, false, false, false, 0},
    };
    // The cases share one store and build on each other. The third leaves 5 in scheme 0, so the
    // three force cases must still find 5 there, even while schemes 1 to 3 change to 1, 2 and 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.cache ? " cache" : " force"));
        int32_t before0 = stored(0, 8000);
        EXPECT_EQ(0, apply({{8000, c.value}}, c.cache));
        EXPECT_EQ(c.byTime, ctrl->isSchemeByTime());
        EXPECT_EQ(c.byDN, ctrl->isSchemeByDN());
        for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(c.others, stored(s, 8000)) << "scheme " << s;
        EXPECT_EQ(c.cache ? c.value : before0, stored(0, 8000));
        EXPECT_EQ(0, stored(4, 8000)) << "the factory slot is not a user scheme";
        EXPECT_TRUE(host::trace().empty()) << "the mode reaches neither the ISP nor the video module";
    }
}

TEST_F(ParamApplyTest, SchemeModeKeyOutsideSchemeZeroChangesNoFlag) {
    apply({{8000, 1}}, true);
    makeCurrent(2);
    // Scheme 2 is current now, so this write is an ordinary record: the flags and the copies in
    // schemes 1 and 3 keep the 1 that was set from scheme 0.
    EXPECT_EQ(0, apply({{8000, 2}}, true));
    EXPECT_TRUE(ctrl->isSchemeByTime());
    EXPECT_FALSE(ctrl->isSchemeByDN());
    EXPECT_EQ(1, stored(1, 8000));
    EXPECT_EQ(2, stored(2, 8000)) << "recorded in the current scheme";
    EXPECT_EQ(1, stored(3, 8000));
}

TEST_F(ParamApplyTest, PlaceholderAndScheduleKeysAreStoredButNeverSent) {
    // Each value differs from its kFactory row, so no entry can be dropped as already in force.
    // The empty trace therefore shows that the keys themselves are held back.
    EXPECT_EQ(0, apply({{10, 1}, {11, 2}, {8001, 8}, {8002, 30}, {8003, 20}, {8004, 15}}, true));
    EXPECT_TRUE(host::trace().empty());
    EXPECT_EQ(1, stored(0, 10));
    EXPECT_EQ(2, stored(0, 11));
    EXPECT_EQ(8, stored(0, 8001));
    EXPECT_EQ(15, stored(0, 8004));
}

TEST_F(ParamApplyTest, CameraOneSendsTheCameraTwoKeysThroughTheMap) {
    EXPECT_EQ(0, apply({{8201, 1}, {8217, 1}}, true));
    EXPECT_EQ((std::vector<Pair>{{8201, 1}, {8217, 1}}), ispSets());
    EXPECT_TRUE(videoSent().empty());
    host::clearTrace();
    // The two -1 arguments stand where other calls name a channel and an option. The caller gets
    // the negated key, -2384, and not the injected 3, and the failed entry is not recorded.
    host::ispInjectFailure(-1, 2384, -1, 3);
    EXPECT_EQ(-2384, apply({{2384, 1}}, true)) << "the map's mirror handler result counts";
    EXPECT_EQ(0, stored(0, 2384));
}

class CameraTwoApplyTest : public ParamCoreTest {
protected:
    void SetUp() override {
        ParamCoreTest::SetUp();
        build(2, kFactory, 2);
        makeCurrent(0);
    }
};

TEST_F(CameraTwoApplyTest, MirrorStabilisationAndThermalKeysBypassTheMap) {
    struct Case {
        uint32_t key;
        std::vector<Pair> isp;
        std::vector<Pair> video;
    } cases[] = {
        {2384, {{2384, 1}}, {{2384, 1}}},
        {2416, {{2416, 1}}, {{2416, 1}}},
        {8201, {}, {{8201, 1}}},
        {8217, {}, {{8217, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host::clearTrace();
        // For 2384 and 2416 the injected 9 would stop the pass if the map's handler were used.
        // Here the call returns 0 and records the value, so the caller learns nothing of the
        // refusal.
        host::ispInjectFailure(-1, c.key, -1, 9);
        EXPECT_EQ(0, apply({{c.key, 1}}, true)) << "results of the inline calls are ignored";
        host::ispClearFailures();
        EXPECT_EQ(c.isp, ispSets(1)) << "on the ISP channel of camera 2";
        EXPECT_EQ(c.isp, ispSets()) << "on no other channel";
        EXPECT_EQ(c.video, videoSent());
        EXPECT_EQ(1, stored(0, c.key));
    }
}

class DayNightSharingTest : public ParamApplyTest {
protected:
    void SetUp() override {
        ParamApplyTest::SetUp();
        // Mode 2 has to be set while scheme 0 is current, because that is what raises the
        // day/night flag the sharing depends on. The fatal assertion keeps the test bodies from
        // running without it.
        apply({{8000, 2}}, true);
        ASSERT_TRUE(ctrl->isSchemeByDN());
        host::clearTrace();
    }
};

TEST_F(DayNightSharingTest, SchemeZeroSendsAndCopiesIntoSchemeOne) {
    const std::vector<KeyVal> entries = {{144, 1}, {145, 31}, {146, 71}, {149, 19}, {150, 1}, {151, 7}, {152, 2}};
    EXPECT_EQ(0, apply(entries, true));
    std::vector<uint32_t> sent;
    for (const Pair& p : ispSets()) sent.push_back(p.first);
    EXPECT_EQ((std::vector<uint32_t>{144, 145, 146, 149, 150, 151, 152}), sent);
    for (const KeyVal& kv : entries) {
        EXPECT_EQ(kv.value, stored(0, kv.key)) << kv.key;
        EXPECT_EQ(kv.value, stored(1, kv.key)) << kv.key;
        // The distance of kv from the start of entries picks the factory row, which works because
        // kv is a reference into the vector and not a copy. For 145 the distance is 1, so row 11
        // supplies the expected 30.
        EXPECT_EQ(kFactory[10 + (&kv - entries.data())].value, stored(2, kv.key)) << "only scheme 1 shares";
    }
}

TEST_F(DayNightSharingTest, OtherSchemesLeaveTheIspDayNightSettingsAlone) {
    makeCurrent(1);
    // In this mode 144, 145, 149 and 152 are recorded in scheme 1 but not sent. Keys 154 and 34
    // take no part in the sharing and reach the ISP in list order.
    EXPECT_EQ(0, apply({{144, 1}, {145, 31}, {149, 19}, {152, 2}, {154, 4}, {34, 40}}, true));
    EXPECT_EQ((std::vector<uint32_t>{154, 34}), [] {
        std::vector<uint32_t> sent;
        for (const Pair& p : ispSets()) sent.push_back(p.first);
        return sent;
    }());
    EXPECT_EQ(1, stored(1, 144)) << "still recorded in scheme 1";
    EXPECT_EQ(31, stored(1, 145));
    EXPECT_EQ(0, stored(0, 144)) << "scheme 0 unchanged";
}

TEST_F(DayNightSharingTest, ForceModeCopiesButDoesNotRecord) {
    EXPECT_EQ(0, apply({{145, 33}}, false));
    EXPECT_EQ(30, stored(0, 145));
    EXPECT_EQ(33, stored(1, 145));
}

// Fixtures that build their own store.
class ParamApplyBareTest : public ParamCoreTest {};

TEST_F(ParamApplyBareTest, DayNightSharingNeverWritesTheFactorySlot) {
    // With one user scheme, index 1 is the factory slot.
    build(1, kFactory);
    makeCurrent(0);
    apply({{8000, 2}}, true);
    ASSERT_TRUE(ctrl->isSchemeByDN());
    // The copy from scheme 0 would go to index 1, which here is past the last user scheme. It is
    // dropped without an error, while scheme 0 still records 31.
    EXPECT_EQ(0, apply({{145, 31}}, true));
    EXPECT_EQ(31, stored(0, 145));
    EXPECT_EQ(30, stored(1, 145)) << "the factory slot keeps its value";
}

TEST_F(ParamApplyTest, UnknownKeyIsSentAsItsOwnCommand) {
    testsupport::setDebugSign("6\n");
    // Key 12 is in neither the command map nor the store. It is sent with the key itself as the
    // command, and the call returns 0 even though the recording step fails and prints SET_KEY_VAL
    // FAILED.
    std::string text = printed([&] { EXPECT_EQ(0, apply({{12, 5}}, true)); });
    EXPECT_EQ((std::vector<Pair>{{12, 5}}), ispSets());
    EXPECT_THAT(text, HasSubstr("-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)"));
    EXPECT_THAT(text, HasSubstr("p_pKeyval[0].key(12)"));
    EXPECT_THAT(text, HasSubstr("\x1b[0m\x1b[32mnot find (12) \n"));
    EXPECT_THAT(text, HasSubstr("set unknow key (12,5) func:ISensorController::doIaCmd ia_cmd:12"));
    EXPECT_THAT(text,
                HasSubstr("SET_KEY_VAL FAILED, m_nCurScheme(0), p_pKeyval[0].key(12), p_pKeyval[0].value(5),  maybe "
                          "jixin\n"));
}

TEST_F(ParamApplyTest, KnownKeyLineShowsTheRow) {
    testsupport::setDebugSign("6\n");
    std::string text = printed([&] { apply({{2337, 61}}, true); });
    EXPECT_THAT(text, HasSubstr("\x1b[0m\x1b[31m====================== set KEY_SATURATION (2337,61) "
                                "func:&ISensorController::doIaCmd ia_cmd:2337 =====================\n"));
}

// The third of five entries fails: the first two are applied and recorded, the rest untouched.
TEST_F(ParamApplyTest, StopsAtTheFirstFailingHandler) {
    struct Case {
        int rc;
        bool errorLine;
    } cases[] = {{7, false}, {-1, true}, {-4, true}, {-5, true}, {-2, false}};
    testsupport::setDebugSign("6\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        host::clearTrace();
        host::ispInjectFailure(-1, 2353, -1, c.rc);
        // New values are derived from this snapshot because 34 and 2337 are recorded in each
        // round: the first sends 51 and 61, the second 52 and 62. Fixed values would be skipped
        // from the second round on. 77 can stay fixed, as 2353 keeps 50.
        std::vector<KeyVal> before = scheme(0);
        testsupport::StdoutCapture out;
        out.start();
        int ret =
            apply({{34, before[7].value + 1}, {2337, before[8].value + 1}, {2353, 77}, {8001, 9}, {144, 1}}, true);
        std::string text = out.stop();
        host::ispClearFailures();
        EXPECT_EQ(-2353, ret);
        EXPECT_EQ((std::vector<Pair>{{34, before[7].value + 1}, {2337, before[8].value + 1}, {2353, 77}}), ispSets());
        EXPECT_EQ(before[7].value + 1, stored(0, 34));
        EXPECT_EQ(before[8].value + 1, stored(0, 2337));
        EXPECT_EQ(50, stored(0, 2353));
        EXPECT_EQ(7, stored(0, 8001));
        EXPECT_EQ(0, stored(0, 144));
        const std::string line =
            "set KEY_CONTRAST (2353,77) func:&ISensorController::doIaCmd ia_cmd:2353 ~~~failed ia_ret=" +
            std::to_string(c.rc) + "\n";
        EXPECT_THAT(text, HasSubstrIf(c.errorLine, line));
        if (c.errorLine) {
            EXPECT_THAT(text, HasSubstr("[sensor err]"));
        }
    }
}

TEST_F(ParamApplyTest, FinalNewlineOnlyWhenEveryEntryWasHandled) {
    testsupport::StdoutCapture out;
    out.start();
    apply({{34, 41}}, true);
    EXPECT_EQ("\n", out.stop());
    host::ispInjectFailure(-1, 34, -1, 3);
    out.start();
    // The value must be new: 41 is in force by now and would be skipped without reaching the
    // failing handler.
    EXPECT_EQ(-34, apply({{34, 42}}, true));
    EXPECT_EQ("", out.stop());
}

TEST_F(ParamApplyTest, FactorySlotCurrentAppliesWithoutChangingIt) {
    // Index 4 is the factory slot. The value is sent as usual but not stored, and that does not
    // count as a failed recording, hence the check that the failure line is missing.
    makeCurrent(4);
    testsupport::setDebugSign("6\n");
    std::string text = printed([&] { EXPECT_EQ(0, apply({{34, 41}}, true)); });
    EXPECT_EQ((std::vector<Pair>{{34, 41}}), ispSets());
    EXPECT_EQ(50, stored(4, 34));
    EXPECT_THAT(text, Not(HasSubstr("SET_KEY_VAL FAILED")));
}

TEST_F(ParamApplyBareTest, HandlerChangeOfTheValueIsRecorded) {
    ctrl->setShowWDRFalg(false);
    build(2, {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 1}, {8004, 0}, {2368, 1}});
    makeCurrent(0);
    std::vector<KeyVal> entries = {{2368, 2}};
    // Calls setParameters directly to keep hold of the array passed in. The handler turns the
    // requested 2 into 0 inside that entry, and 0 is what gets stored, so recording has to read
    // the entry after the handler has run.
    EXPECT_EQ(0, ctrl->setParameters(entries.data(), 1, true));
    EXPECT_EQ(0, entries[0].value) << "the handler wrote into the caller's entry";
    EXPECT_EQ(0, stored(0, 2368));
}

}  // namespace
