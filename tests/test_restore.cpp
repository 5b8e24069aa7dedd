// Tests of the restores: one recorded key, the exposure and focus modes, and the
// reload of the current scheme's saved file.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Console.h"
#include "SchemeFixture.h"

using ::testing::HasSubstr;

using namespace schemetest;
using testsupport::StdoutCapture;

namespace {

// Checks how a controller returns to recorded or saved values, by comparing the ISP calls it makes
// with the values its scheme records afterwards. A test first calls build, then makeCurrent where
// it needs a current scheme, and often apply to move the ISP or the record away from the starting
// values. Since apply empties the trace, the calls seen later belong to the restore alone.
// Failures are injected on the host after the scheme switch, so they hit the restore and not the
// setup.
class RestoreTest : public SchemeTest {
protected:
    // Applies values in compare-and-record (cache) or force mode, then empties the trace.
    void apply(std::vector<KeyVal> values, bool cache) {
        // A failed ASSERT leaves only this helper: the calling test runs on, with the trace not
        // emptied.
        ASSERT_EQ(0, ctrl->setParameters(values.data(), static_cast<uint32_t>(values.size()), cache));
        host::clearTrace();
    }
};

// ---- restore ----

TEST_F(RestoreTest, RestoreSendsTheRecordedValueAgain) {
    build(2);
    makeCurrent(0);
    apply({{KEY_BRIGHTNESS, 70}}, false);  // reaches the ISP, not the scheme
    ASSERT_EQ(70, host::ispValue(0, KEY_BRIGHTNESS));

    EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{34, 50}}));
    EXPECT_EQ(50, recorded(0, KEY_BRIGHTNESS));
}

TEST_F(RestoreTest, RestoreSendsTheFirstEntryOfItsKey) {
    std::vector<KeyVal> twice = factoryList();
    twice.push_back({KEY_BRIGHTNESS, 70});
    build(2, {}, twice);
    makeCurrent(0);
    ASSERT_EQ(70, host::ispValue(0, KEY_BRIGHTNESS));  // the later entry was sent last

    // The list holds brightness twice, 50 and then 70. Without the duplicate, a search from the
    // end would pass this test too.
    EXPECT_EQ(0, ctrl->restore(KEY_BRIGHTNESS));
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{34, 50}}));
}

TEST_F(RestoreTest, RestoreRefusesAKeyTheCurrentSchemeLacks) {
    build(2);
    struct Case {
        const char* name;
        int current;  // -1: no switch made yet
        int key;
    };
    // The order matters: both cases share one controller, and the first needs it before any switch
    // was made.
    for (const Case& c : {Case{"no current scheme", -1, KEY_BRIGHTNESS}, Case{"key no scheme holds", 0, 12}}) {
        SCOPED_TRACE(c.name);
        if (c.current >= 0) makeCurrent(c.current);
        StdoutCapture capture;
        capture.start();
        int ret = ctrl->restore(c.key);
        std::string out = capture.stop();
        EXPECT_EQ(-1, ret);
        EXPECT_THAT(out, HasSubstr("-1 != nPos   ~~~Assertion failed.\n"));
        EXPECT_THAT(out,
                    HasSubstr("restore key(" + std::to_string(c.key) + ") failed! make sure it is sensor ui key \n"));
        EXPECT_TRUE(host::ispCalls().empty());
    }
}

TEST_F(RestoreTest, RestoreReturnsTheNegatedKeyWhenItsHandlerFails) {
    build(2);
    makeCurrent(0);
    host::ispInjectFailure(0, KEY_BRIGHTNESS, 0, 3);
    // The negated key (34 gives -34) tells a failing handler from a key that was not found, which
    // returns -1.
    EXPECT_EQ(-34, ctrl->restore(KEY_BRIGHTNESS));
}

TEST_F(RestoreTest, RestoreAeModeRestoresExposureThenFocus) {
    std::vector<KeyVal> withoutExposeMode;
    for (const KeyVal& e : factoryList()) {
        if (e.key != KEY_EXPOSE_MODE) withoutExposeMode.push_back(e);
    }
    struct Case {
        const char* name;
        std::vector<KeyVal> scheme;
        int failingKey;  // 0: none
        bool result;
        std::vector<uint32_t> commands;
    };
    // A call that fails is still traced. So a failing exposure mode leaves {16}, with focus never
    // tried, while a failing focus mode leaves both commands.
    const std::vector<Case> cases = {
        {"both restored", factoryList(), 0, true, {16, 1536}},
        {"no exposure mode in the scheme", withoutExposeMode, 0, false, {}},
        {"exposure mode fails", factoryList(), KEY_EXPOSE_MODE, false, {16}},
        {"focus mode fails", factoryList(), KEY_AUTO_FOCUS_MODE, false, {16, 1536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list serves as saved scheme and as factory list, so in the second case neither holds
        // the exposure mode.
        build(1, {c.scheme}, c.scheme);
        makeCurrent(0);
        // With the third case's exposure failure still active, the fourth would stop at 16 and
        // never reach focus.
        host::ispClearFailures();
        if (c.failingKey != 0) host::ispInjectFailure(0, static_cast<uint32_t>(c.failingKey), 0, 2);
        EXPECT_EQ(c.result, ctrl->restoreAeMode());
        EXPECT_EQ(c.commands, testsupport::ispCommandsCalled());
    }
}

// ---- resetToLastParameters ----

TEST_F(RestoreTest, ReloadUndoesTheChangesSinceTheLastSave) {
    build(2);
    makeCurrent(0);
    apply({{KEY_BRIGHTNESS, 70}, {KEY_CONTRAST, 80}}, true);

    EXPECT_TRUE(ctrl->resetToLastParameters());
    // Only the changed keys are sent; their saved values are recorded again.
    EXPECT_EQ(ispSets(), (std::vector<Pair>{{34, 50}, {2353, 50}}));
    EXPECT_EQ(50, recorded(0, KEY_BRIGHTNESS));
    EXPECT_EQ(50, recorded(0, KEY_CONTRAST));
    // The busy flag must be down after a failed reload as well; the missing file and failing key
    // tests check that.
    EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
}

TEST_F(RestoreTest, ReloadWithoutAFileToGoBackToDoesNothing) {
    build(2);
    host::fileFailOpen("");  // any read would fail
    struct Case {
        const char* name;
        int current;
    };
    // Two schemes take slots 0 and 1, so slot 2 is the factory one. Having nothing to reload
    // counts as success.
    for (const Case& c : {Case{"no scheme yet", -1}, Case{"factory slot", 2}}) {
        SCOPED_TRACE(c.name);
        if (c.current >= 0) makeCurrent(c.current);
        EXPECT_TRUE(ctrl->resetToLastParameters());
        EXPECT_TRUE(host::ispCalls().empty());
    }
}

TEST_F(RestoreTest, ReloadOfAMissingFileAppliesNothing) {
    build(2);
    makeCurrent(1);
    apply({{KEY_BRIGHTNESS, 70}}, true);
    ASSERT_EQ(0, std::remove(testsupport::hostPath(schemeFilePath(1)).c_str()));

    StdoutCapture capture;
    capture.start();
    bool ok = ctrl->resetToLastParameters();
    std::string out = capture.stop();
    EXPECT_FALSE(ok);
    EXPECT_THAT(
        out, HasSubstr("SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)   ~~~Assertion failed.\n"));
    // The 10 is the number of keys in the list, so adding a key to the factory list changes this
    // text.
    EXPECT_THAT(out, HasSubstr("szTmp(/mnt/mtd/code/config_file/sensor1.cfg), m_nKeyValSum(10)\n"));
    EXPECT_TRUE(host::ispCalls().empty());
    // The file is read into a separate buffer, so a failed read leaves the recorded 70 alone.
    EXPECT_EQ(70, recorded(1, KEY_BRIGHTNESS));
    EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
}

TEST_F(RestoreTest, ReloadStopsAtAFailingKey) {
    build(2);
    makeCurrent(0);
    apply({{KEY_BRIGHTNESS, 70}, {KEY_CONTRAST, 80}, {KEY_EXPOSE_MODE, 1}}, true);
    host::ispInjectFailure(0, KEY_CONTRAST, 0, 4);

    EXPECT_FALSE(ctrl->resetToLastParameters());
    // Brightness before the failing key is back; the failing key and the rest keep their recorded values.
    EXPECT_EQ(50, recorded(0, KEY_BRIGHTNESS));
    // A value is recorded only once its handler succeeds: 50 was sent for contrast and failed, so
    // 80 stays.
    EXPECT_EQ(80, recorded(0, KEY_CONTRAST));
    EXPECT_EQ(1, recorded(0, KEY_EXPOSE_MODE));
    EXPECT_EQ(testsupport::ispCommandsCalled(), (std::vector<uint32_t>{34, 2353}));
    EXPECT_EQ(0u, ctrl->getFlags() & SNS_FLAGS_BUSY);
}

TEST_F(RestoreTest, ReloadOnCameraTwoReadsTheThermalFile) {
    build(2, {}, factoryList(), 2);
    ASSERT_TRUE(testsupport::deviceFileExists(schemeFilePath(0, 2)));
    makeCurrent(0);
    // The saved file now differs from what is recorded.
    writeSchemeFile(0, schemeWith({{KEY_BRIGHTNESS, 77}}), 2);

    // Brightness was recorded as 50 and the file now says 77, so 77 can only come from reading
    // this file again.
    EXPECT_TRUE(ctrl->resetToLastParameters());
    EXPECT_EQ(ispSets(1), (std::vector<Pair>{{34, 77}}));
    EXPECT_EQ(77, recorded(0, KEY_BRIGHTNESS));
}

}  // namespace
