// Video-coupled and day/night handlers: what each sends, in which order, and what it returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Console.h"
#include "ParamCoreFixture.h"

using ::testing::HasSubstr;

namespace {

using paramcore::ParamCoreTest;
using testsupport::printed;
using testsupport::traceLines;
using Lines = std::vector<std::string>;

// Starting values for the build. The non-zero ones (146 = 70, 154 = 5, 149 = 18, 151 = 6) reappear
// in the expected day/night records, so changing one here means changing those records too.
const std::vector<KeyVal> kFactory = {
    {8000, 0}, {8001, 7}, {8002, 0}, {8003, 19}, {8004, 0}, {2368, 0}, {2432, 0}, {2416, 0}, {2384, 0},
    {2385, 0}, {145, 0},  {146, 70}, {154, 5},   {149, 18}, {150, 0},  {151, 6},  {152, 0},
};

// Fixture for handlers called directly on ctrl. Scheme 0 is made current because handlers that
// need a second value read it from the current scheme, which the tests fill with store(0, key,
// value).
class HandlersTest : public ParamCoreTest {
protected:
    void SetUp() override {
        ParamCoreTest::SetUp();
        build(2, kFactory);
        makeCurrent(0);
    }
};

TEST_F(HandlersTest, WdrIsFramedByTheChangingNotifications) {
    int32_t value = 2;
    EXPECT_EQ(0, ctrl->doHwdr(2368, 0, &value));
    // Key 2370 brackets the change: 0 goes out before the new value reaches either module and 1
    // after both have it. The whole trace is compared, so an extra or reordered message fails as
    // well.
    EXPECT_EQ((Lines{"video 2370=0", "video 2368=2", "isp 2368=2", "video 2370=1"}), traceLines());
}

TEST_F(HandlersTest, WdrResultIsTheVideoAnswerAndAnIspFailureIsOnlyReported) {
    host::videoRefuseKey(2368, 4);
    int32_t value = 1;
    EXPECT_EQ(4, ctrl->doHwdr(2368, 0, &value));
    // The refusal is lifted so that the second half shows the ISP failure alone; otherwise 4 would
    // come back again.
    host::videoRefuseKey(2368, 0);

    host::clearTrace();
    // A -1 for channel or option matches any of them, so every ISP call with 2368 answers 9. The
    // handler still returns 0 and the 9 shows up only in the printed check.
    host::ispInjectFailure(-1, 2368, -1, 9);
    std::string text = printed([&] { EXPECT_EQ(0, ctrl->doHwdr(2368, 0, &value)); });
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)"));
    // The closing notification must go out even when the ISP fails, or the video module would be
    // left with 2370 at 0.
    EXPECT_EQ("video 2370=1", traceLines().back());
}

TEST_F(HandlersTest, WdrNotOfferedSendsNothingAndClearsTheValue) {
    ctrl->setShowWDRFalg(false);
    int32_t value = 2;
    EXPECT_EQ(0, ctrl->doHwdr(2368, 0, &value));
    // The caller's 2 is overwritten with 0, so whoever uses the value afterwards sees the feature
    // as off although the call itself succeeded.
    EXPECT_EQ(0, value);
    EXPECT_TRUE(host::trace().empty());
}

TEST_F(HandlersTest, ImageOffsetGoesToTheIspFirstAndReturnsTheVideoAnswer) {
    int32_t value = 3;
    EXPECT_EQ(0, ctrl->doImageAdjust(2436, 0, &value));
    EXPECT_EQ((Lines{"isp 2436=3", "video 2436=3"}), traceLines());

    host::clearTrace();
    host::videoRefuseKey(2439, 6);
    // Both sides fail with different codes, 6 from video and 2 from the ISP, so the returned 6
    // proves which answer wins. The trace shows that video is still told after the ISP has failed.
    host::ispInjectFailure(-1, 2439, -1, 2);
    std::string text = printed([&] { EXPECT_EQ(6, ctrl->doImageAdjust(2439, 0, &value)); });
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)"));
    EXPECT_EQ((Lines{"isp 2439=3", "video 2439=3"}), traceLines());
}

// Order and result are the reverse of doImageAdjust: video first, and its refusal is only printed,
// while the ISP's code is what the caller gets.
TEST_F(HandlersTest, StabilisationTellsVideoFirstAndReturnsTheIspResult) {
    int32_t value = 1;
    host::videoRefuseKey(2416, 5);
    std::string text = printed([&] { EXPECT_EQ(0, ctrl->doDIS(2416, 0, &value)); });
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)"));
    EXPECT_EQ((Lines{"video 2416=1", "isp 2416=1"}), traceLines());
    // With video accepting again, the 8 can only come from the ISP.
    host::videoRefuseKey(2416, 0);
    host::ispInjectFailure(-1, 2416, -1, 8);
    EXPECT_EQ(8, ctrl->doDIS(2416, 0, &value));
}

TEST_F(HandlersTest, PanoramaKeysReachOnlyTheVideoModule) {
    for (uint32_t key : {9000u, 9005u, 9101u, 9406u}) {
        SCOPED_TRACE(key);
        host::clearTrace();
        host::videoRefuseKey(static_cast<int>(key), 3);
        int32_t value = 12;
        // The refusal with 3 is printed but not returned, so the caller gets 0. Since the trace
        // holds just the video line, no ISP call was made for these keys.
        std::string text = printed([&] { EXPECT_EQ(0, ctrl->doIaCmd_PanoTuning(key, 0, &value)); });
        EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == notifyToVideo(nKey, nVal)"));
        EXPECT_EQ((Lines{"video " + std::to_string(key) + "=12"}), traceLines());
    }
}

// The mirror value sent to the video module and the ISP, by stored beaway.
TEST_F(HandlersTest, MirrorExchangeRule) {
    struct Case {
        // A non-zero beaway swaps 1 and 2 and leaves 0 and 3 alone: mirror 1 is sent as 2, mirror
        // 3 as 3. The last row shows that a beaway of 5 swaps like 1, so the test is against zero
        // and not against 1.
        int32_t mirror, beaway, sent;
    } cases[] = {{1, 1, 2}, {2, 1, 1}, {3, 1, 3}, {0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {1, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mirror) + " with beaway " + std::to_string(c.beaway));
        host::clearTrace();
        // doMirror takes beaway from the store, not from an argument, so it has to be in place
        // before the call.
        store(0, 2385, c.beaway);
        int32_t value = c.mirror;
        EXPECT_EQ(0, ctrl->doMirror(2384, 0, &value));
        EXPECT_EQ(c.mirror, value) << "the caller keeps the user's value";
        const std::string sent = std::to_string(c.sent);
        EXPECT_EQ((Lines{"video 2384=" + sent, "isp 2384=" + sent}), traceLines());
    }
}

TEST_F(HandlersTest, MirrorDebugLineAndVideoRefusal) {
    store(0, 2385, 1);
    // The debug sign is set before the call because the nMirror line is expected in what that call
    // prints.
    testsupport::setDebugSign("6\n");
    host::videoRefuseKey(2384, 2);
    int32_t value = 1;
    std::string text = printed([&] { EXPECT_EQ(0, ctrl->doMirror(2384, 0, &value)); });
    EXPECT_THAT(text, HasSubstr("nMirror(1 --> 2), nBeaway:1\n"));
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == notifyToVideo(p_nKey, nMirror)"));
    // Video's refusal was only reported above. It is lifted here, and the ISP's 7 then comes back
    // as the result.
    host::videoRefuseKey(2384, 0);
    host::ispInjectFailure(-1, 2384, -1, 7);
    EXPECT_EQ(7, ctrl->doMirror(2384, 0, &value));
}

TEST_F(HandlersTest, BeawayResendsTheMirrorToVideoOnly) {
    struct Case {
        int32_t beaway, storedMirror;
        // The mirror line comes first and already uses the new beaway: with beaway 1 and stored
        // mirror 2, video gets 2384=1 and then 2385=1. The ISP receives only 2385, so a beaway
        // change does not resend its mirror value.
        Lines want;
    } cases[] = {
        {1, 2, {"video 2384=1", "video 2385=1", "isp 2385=1"}},
        {1, 1, {"video 2384=2", "video 2385=1", "isp 2385=1"}},
        {0, 2, {"video 2384=2", "video 2385=0", "isp 2385=0"}},
        {1, 3, {"video 2384=3", "video 2385=1", "isp 2385=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.beaway) + " with mirror " + std::to_string(c.storedMirror));
        host::clearTrace();
        store(0, 2384, c.storedMirror);
        int32_t value = c.beaway;
        EXPECT_EQ(0, ctrl->doBeaway(2385, 0, &value));
        EXPECT_EQ(c.want, traceLines());
    }
}

TEST_F(HandlersTest, BeawayReportsBothVideoRefusalsAndReturnsTheIspResult) {
    // A key of -1 refuses every key, so both the mirror and the beaway notification fail in one
    // call and each must leave its own message. Neither stops the ISP call, whose 6 is returned.
    host::videoRefuseKey(-1, 1);
    host::ispInjectFailure(-1, 2385, -1, 6);
    int32_t value = 1;
    std::string text = printed([&] { EXPECT_EQ(6, ctrl->doBeaway(2385, 0, &value)); });
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == notifyToVideo(IA_CMD_UI_MIRROR, nMirror)"));
    EXPECT_THAT(text, HasSubstr("SNS_SUCCESS == notifyToVideo(p_nKey, nBeaway)"));
}

TEST_F(HandlersTest, BeawayNotOfferedSendsNothingAndClearsTheValue) {
    setshowBeawayFalg(false);
    int32_t value = 1;
    EXPECT_EQ(0, ctrl->doBeaway(2385, 0, &value));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(host::trace().empty());
}

TEST_F(HandlersTest, MirrorAndBeawayInOneRequestSeeEachOthersStoredValue) {
    // Both new values arrive together but are handled one after the other. Beaway runs while the
    // stored mirror is still 0 and resends 0; mirror then finds beaway 1 already stored, so the
    // user's 1 goes out as 2.
    EXPECT_EQ(0, apply({{2385, 1}, {2384, 1}}, true));
    EXPECT_EQ((Lines{"video 2384=0", "video 2385=1", "isp 2385=1", "video 2384=2", "isp 2384=2"}), traceLines());
    EXPECT_EQ(1, stored(0, 2384)) << "the store keeps the user's mirror value";
}

// Day/night records: the new value in its own field, the current scheme's in the others.
TEST_F(HandlersTest, DayNightThresholdRecord) {
    // 145 starts at 0 in the table; storing 30 makes the first field tell a value read from the
    // scheme apart from a zero default.
    store(0, 145, 30);
    struct Case {
        uint32_t key;
        int32_t value;
        // Fields in order are 145, 146 and 154. For 146 = 80 the record is 30, 80, 5. The next row
        // has 70 again in the middle, which shows that the handler sends a value without storing
        // it.
        std::vector<int32_t> record;
    } cases[] = {
        {145, 30, {30, 70, 5}},
        {146, 80, {30, 80, 5}},
        {154, 3, {30, 70, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host::clearTrace();
        int32_t value = c.value;
        EXPECT_EQ(0, ctrl->doDNThr(c.key, 0, &value));
        EXPECT_EQ(c.value, value);
        std::vector<host::TraceEvent> calls = host::ispCalls();
        // The assertion stops the test here if there is no call, because calls[0] would then be
        // out of range.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.key, calls[0].cmd);
        EXPECT_EQ(0, calls[0].option);
        EXPECT_EQ(c.record, calls[0].words);
    }
}

TEST_F(HandlersTest, DayNightTimeRecord) {
    struct Case {
        uint32_t key;
        int32_t value;
        // Keys 149, 150, 151 and 152 fill the fields in that order: d2n hour, d2n minute, n2d
        // hour, n2d minute. Setting 152 to 45 gives 18, 0, 6, 45.
        std::vector<int32_t> record;
    } cases[] = {
        {149, 20, {20, 0, 6, 0}},
        {150, 15, {18, 15, 6, 0}},
        {151, 7, {18, 0, 7, 0}},
        {152, 45, {18, 0, 6, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host::clearTrace();
        int32_t value = c.value;
        EXPECT_EQ(0, ctrl->doDNTime(c.key, 0, &value));
        std::vector<host::TraceEvent> calls = host::ispCalls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.key, calls[0].cmd);
        EXPECT_EQ(c.record, calls[0].words);
    }
}

TEST_F(HandlersTest, DayNightDebugLines) {
    testsupport::setDebugSign("6\n");
    int32_t value = 30;
    std::string text = printed([&] { ctrl->doDNThr(145, 0, &value); });
    EXPECT_THAT(
        text, HasSubstr("m_nCurScheme(0) dn_thr_st.d2n_thr(30) dn_thr_st.n2d_thr(70)  dn_thr_st.dn_sensitivity(5)\n"));
    value = 45;
    text = printed([&] { ctrl->doDNTime(152, 0, &value); });
    EXPECT_THAT(text, HasSubstr("m_nCurScheme(0) dn_time_st.d2n_hour(18) dn_time_st.d2n_min(0) dn_time_st.n2d_hour(6) "
                                "dn_time_st.n2d_min(45) \n"));
}

TEST_F(HandlersTest, DayNightFailuresAreReturned) {
    // The same kind of failure on 145 is ignored during a restore, so this case pins down that a
    // direct call does pass it on.
    host::ispInjectFailure(-1, 145, -1, -1);
    host::ispInjectFailure(-1, 150, -1, 3);
    int32_t value = 1;
    EXPECT_EQ(-1, ctrl->doDNThr(145, 0, &value)) << "outside a restore";
    EXPECT_EQ(3, ctrl->doDNTime(150, 0, &value));
}

// During a restore of the last saved values a threshold failure does not stop the restore.
TEST_F(HandlersTest, DayNightThresholdFailureIgnoredDuringARestore) {
    // The stored values are moved away from the saved 0, so a restored key can be recognised by
    // being 0 again.
    store(0, 145, 31);
    store(0, 152, 9);
    host::ispInjectFailure(-1, 145, -1, -1);
    EXPECT_TRUE(ctrl->resetToLastParameters());
    EXPECT_EQ(0, stored(0, 145)) << "the saved value is recorded in spite of the ISP";
    EXPECT_EQ(0, stored(0, 152)) << "the restore went on past 145";
    // The restoring flag must be cleared at the end; left set, later threshold failures would go
    // on being ignored.
    EXPECT_EQ(0u, ctrl->getFlags() & restoring_flag);

    host::ispClearFailures();
    store(0, 152, 9);
    host::ispInjectFailure(-1, 152, -1, -1);
    EXPECT_FALSE(ctrl->resetToLastParameters()) << "the time handler has no such rule";
    // The failing key keeps its 9 because the restore does not record a value that the ISP refused
    // through the time handler.
    EXPECT_EQ(9, stored(0, 152));
}

// Derives from ParamCoreTest directly to avoid the full table, since the test needs a scheme that
// lacks some day/night keys.
class DayNightShortSchemeTest : public ParamCoreTest {};

TEST_F(DayNightShortSchemeTest, KeysNotStoredAreSentAsZero) {
    build(1, {{8000, 0}, {8001, 0}, {8002, 0}, {8003, 1}, {8004, 0}, {145, 30}, {146, 70}, {151, 6}});
    makeCurrent(0);
    int32_t value = 40;
    EXPECT_EQ(0, ctrl->doDNThr(146, 0, &value));
    // 154 is not in the scheme, so its field is 0, while 30 comes from the store and 40 from the
    // caller.
    EXPECT_EQ((std::vector<int32_t>{30, 40, 0}), host::ispCalls()[0].words);
    host::clearTrace();
    value = 45;
    EXPECT_EQ(0, ctrl->doDNTime(152, 0, &value));
    // 152 is not stored either, yet its field carries the caller's 45. Only the other missing
    // keys, 149 and 150, fall back to 0.
    EXPECT_EQ((std::vector<int32_t>{0, 0, 6, 45}), host::ispCalls()[0].words);
}

}  // namespace
