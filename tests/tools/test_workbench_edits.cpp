// The workbench's unsaved edits against switches and window saves, and the
// feed's bound: a switch that comes while live values are applied, a window
// saved for one scheme while another's window has unsaved edits, a switch
// made on the page while a change is unsaved, values in force that are not
// recorded, more entries than the feed keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <nlohmann/json.hpp>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "Feed.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "IspTrace.h"
#include "SensorJournal.h"
#include "ToolChannel.h"
#include "VideoStreamModule.h"
#include "Workbench.h"
#include "WorkbenchFixture.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

namespace {

class WorkbenchEditsTest : public testsupport::WorkbenchChannelTest {
protected:
    static json body(const workbench::Reply& p_stReply) {
        json parsed = json::parse(p_stReply.body, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << p_stReply.body;
        return parsed;
    }
    std::vector<uint32_t> unsaved() { return body(m_pBench->values())["unsaved"].get<std::vector<uint32_t>>(); }
    int schedule(const std::string& p_strBody) { return m_pBench->setSchedule(p_strBody).status; }

    // Waits (up to ten seconds) until the sensor thread has made the scheme current and finished the switch.
    bool becomesCurrent(int p_nScheme) const {
        auto done = [this, p_nScheme] {
            return m_pCtrl->getCurScheme() == p_nScheme && (m_pCtrl->getFlags() & switching_flag) == 0;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
};

// A switch of the sensor thread that ends while the live values are applied
// (after the set, before the journal is looked at again): 409, the change is
// not kept as unsaved, and the new scheme's value is in force.
TEST_F(WorkbenchEditsTest, ASwitchWhileLiveValuesAreAppliedDropsThem) {
    ASSERT_EQ(200, schedule(R"({"scheme": 0, "startHour": 0, "startMinute": 0, "endHour": 12, "endMinute": 0})"));
    ASSERT_EQ(200, schedule(R"({"scheme": 1, "startHour": 12, "startMinute": 0, "endHour": 24, "endMinute": 0})"));
    host::clockSet(6, 0);
    ASSERT_EQ(200, schedule(R"({"schemeMode": 1})"));
    ASSERT_TRUE(becomesCurrent(0));
    bool switched = false;
    m_pBench->setAfterApply([&] {
        host::clockSet(18, 0);
        switched = becomesCurrent(1);
    });
    const workbench::Reply r = m_pBench->live(R"({"34": 77})");
    m_pBench->setAfterApply(nullptr);
    ASSERT_TRUE(switched);
    EXPECT_EQ(409, r.status) << r.body;
    EXPECT_THAT(body(r).value("error", ""), HasSubstr("came as the values were applied"));
    EXPECT_TRUE(unsaved().empty());
    EXPECT_EQ(body(m_pBench->values())["values"]["34"], 50);
    EXPECT_EQ(host::ispValue(0, 34), 50) << "scheme 1's value applied again";
}

// The schedule saves one scheme's window: the unsaved live edits of the window
// keys stay unsaved when they were made in another scheme, and end when made in that one.
TEST_F(WorkbenchEditsTest, AWindowSaveEndsOnlyThatSchemesWindowEdits) {
    ASSERT_TRUE(m_pCtrl->setParamMode(0));
    ASSERT_TRUE(m_pCtrl->setParamScheme(1));
    ASSERT_EQ(200, m_pBench->live(R"({"8001": 3, "34": 61})").status);
    ASSERT_EQ(unsaved(), (std::vector<uint32_t>{34, 8001}));
    ASSERT_EQ(200, schedule(R"({"scheme": 0, "startHour": 1, "startMinute": 0, "endHour": 2, "endMinute": 0})"));
    EXPECT_EQ(unsaved(), (std::vector<uint32_t>{34, 8001})) << "scheme 0's window saved, scheme 1's edit kept";
    ASSERT_EQ(200, schedule(R"({"scheme": 1, "startHour": 4, "startMinute": 0, "endHour": 5, "endMinute": 0})"));
    EXPECT_EQ(unsaved(), (std::vector<uint32_t>{34})) << "scheme 1's window saved: its edit is no longer unsaved";
}

// A switch made on the page while a change is unsaved: the old scheme's value
// is back at the ISP before the new scheme's values are sent, and the next save
// has nothing dropped to report.
TEST_F(WorkbenchEditsTest, APageSwitchPutsTheRecordBackBeforeSwitching) {
    ASSERT_TRUE(m_pCtrl->setParamMode(0));
    ASSERT_EQ(0, m_pCtrl->getCurScheme());
    ASSERT_EQ(200, m_pBench->live(R"({"34": 77})").status);
    ASSERT_EQ(host::ispValue(0, 34), 77);
    host::clearTrace();
    const workbench::Reply r = m_pBench->setScheme(R"({"scheme": 1})");
    ASSERT_EQ(200, r.status) << r.body;
    const std::vector<testsupport::Pair> sets = testsupport::ispSets(0);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), (testsupport::Pair{34, 50})) << "scheme 0's record first";
    EXPECT_EQ(host::ispValue(0, 34), 50);
    EXPECT_TRUE(unsaved().empty());
    const workbench::Reply saved = m_pBench->save("{}");
    EXPECT_EQ(200, saved.status) << saved.body;
}

// A value applied without being recorded (by another client of the channel) is
// reported as in force but not recorded, beside the record; a live edit of the
// page and a value equal to the record are not.
TEST_F(WorkbenchEditsTest, ValuesInForceThatAreNotRecordedAreNamed) {
    EXPECT_TRUE(body(m_pBench->values())["notRecorded"].empty());
    ASSERT_EQ(0, m_pCtrl->setParameter(34, 80, false));
    ASSERT_EQ(200, m_pBench->live(R"({"2337": 3})").status);
    json v = body(m_pBench->values());
    EXPECT_EQ(v["notRecorded"], json({{"34", 80}}));
    EXPECT_EQ(v["values"]["34"], 50);
    EXPECT_EQ(v["saved"]["34"], 50);
    ASSERT_EQ(0, m_pCtrl->setParameter(34, 50, false));
    EXPECT_TRUE(body(m_pBench->values())["notRecorded"].empty());
}

// The day the schedule answers is the sensor thread's decision at each of its
// minutes (asked of the library with the clock set there); a preview shows
// an edit on it before it is saved, and a window over midnight is refused
// with how to split it. Warnings of windows that never apply come only with the choice by time.
TEST_F(WorkbenchEditsTest, TheDayIsTheDecisionAtEachMinuteAndAPreviewShowsAnEdit) {
    ASSERT_EQ(200, schedule(R"({"scheme": 0, "startHour": 6, "startMinute": 0, "endHour": 18, "endMinute": 0})"));
    ASSERT_EQ(200, schedule(R"({"scheme": 1, "startHour": 18, "startMinute": 0, "endHour": 22, "endMinute": 30})"));
    json a = body(m_pBench->scheme());
    for (const json& s : a["schemes"]) EXPECT_EQ(s["warning"], "") << "the choice is fixed: " << s;
    ASSERT_EQ(a["day"].size(), 1u) << a["day"];
    EXPECT_EQ(a["day"][0]["cause"], "fixed");
    ASSERT_EQ(200, schedule(R"({"schemeMode": 1})"));
    a = body(m_pBench->scheme());
    EXPECT_FALSE(a["schemes"][2]["warning"].get<std::string>().empty()) << "by time: scheme 2 never applies";
    // The scheme of the stretch holding a minute.
    auto at = [](const json& p_objDay, int p_nMinute) {
        for (const json& stretch : p_objDay)
            if (stretch["startMinute"] <= p_nMinute && p_nMinute < stretch["endMinute"])
                return stretch["scheme"].get<int>();
        return -9;
    };
    for (int minute : {0, 359, 360, 1079, 1080, 1349, 1350, 1439}) {
        SCOPED_TRACE("minute " + std::to_string(minute));
        host::clockSet(minute / 60, minute % 60);
        SensorSchemeDecision d;
        ASSERT_TRUE(m_pCtrl->getSchemeDecision(d));
        EXPECT_EQ(at(a["day"], minute), d.nScheme);
    }
    const std::vector<uint8_t> before = testsupport::readDeviceBytes(testsupport::schemeFilePath(2));
    json p = body(m_pBench->setSchedule(
        R"({"scheme": 2, "startHour": 3, "startMinute": 0, "endHour": 4, "endMinute": 0, "preview": 1})"));
    EXPECT_EQ(p["preview"], 2);
    EXPECT_EQ(at(p["day"], 3 * 60 + 30), 2);
    EXPECT_EQ(at(a["day"], 3 * 60 + 30), 0);
    EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(2)), before) << "a preview saves nothing";
    EXPECT_EQ(at(body(m_pBench->scheme())["day"], 3 * 60 + 30), 0);

    p = body(m_pBench->setSchedule(
        R"({"scheme": 2, "startHour": 22, "startMinute": 0, "endHour": 6, "endMinute": 0, "preview": 1})"));
    EXPECT_THAT(p.value("problem", ""), HasSubstr("22:00-24:00 and 00:00-06:00"));
    const workbench::Reply refused =
        m_pBench->setSchedule(R"({"scheme": 2, "startHour": 22, "startMinute": 0, "endHour": 6, "endMinute": 0})");
    EXPECT_EQ(400, refused.status);
    EXPECT_THAT(body(refused).value("error", ""), HasSubstr("outside every window scheme 0 applies"));
    EXPECT_THAT(body(refused).value("error", ""), HasSubstr("split it (22:00-24:00 and 00:00-06:00 in two schemes)"));
}

// More entries than the feed keeps: the oldest go, the numbering goes on, and
// the page's feed answer holds only the newest kCapacity.
TEST(WorkbenchFeed, KeepsOnlyTheNewestEntries) {
    workbench::Feed feed;
    const size_t extra = 7;
    for (size_t i = 1; i <= workbench::Feed::kCapacity + extra; ++i) feed.add("note", "entry " + std::to_string(i));
    uint64_t next = 0;
    const std::vector<workbench::FeedEntry> all = feed.since(0, next);
    ASSERT_EQ(all.size(), workbench::Feed::kCapacity);
    EXPECT_EQ(all.front().seq, extra + 1);
    EXPECT_EQ(all.front().text, "entry " + std::to_string(extra + 1));
    EXPECT_EQ(all.back().seq, workbench::Feed::kCapacity + extra);
    EXPECT_EQ(next, workbench::Feed::kCapacity + extra);
    EXPECT_EQ(feed.since(next - 2, next).size(), 2u);
}

// ---- Windows that cover no time, previewed and saved ----

// A window whose end is not after its start covers no time: a preview names
// the problem, a save is refused, and only a window over midnight (not an
// empty one) is told how to split; the mode is never previewed.
TEST_F(WorkbenchEditsTest, AWindowCoveringNoTimeIsNamedAndOnlyAnOvernightOneSplit) {
    const struct {
        const char* name;
        const char* body;
        int status;
        const char* field;  // "problem" of a preview, "error" of a refusal, "" for neither
        bool split;         // the text tells how to split the window
    } kRows[] = {
        {"an overnight preview",
         R"({"scheme": 2, "startHour": 22, "startMinute": 0, "endHour": 6, "endMinute": 0, "preview": 1})", 200,
         "problem", true},
        {"an empty preview",
         R"({"scheme": 2, "startHour": 10, "startMinute": 0, "endHour": 10, "endMinute": 0, "preview": 1})", 200,
         "problem", false},
        {"an empty save", R"({"scheme": 2, "startHour": 10, "startMinute": 0, "endHour": 10, "endMinute": 0})", 400,
         "error", false},
        {"a preview covering time",
         R"({"scheme": 2, "startHour": 3, "startMinute": 0, "endHour": 4, "endMinute": 0, "preview": 1})", 200, "",
         false},
        {"the mode previewed", R"({"schemeMode": 1, "preview": 1})", 400, "error", false},
    };
    const std::vector<uint8_t> before = testsupport::readDeviceBytes(testsupport::schemeFilePath(2));
    const json mode = body(m_pBench->scheme())["schemeMode"];
    for (const auto& row : kRows) {
        const workbench::Reply r = m_pBench->setSchedule(row.body);
        EXPECT_EQ(row.status, r.status) << row.name << ": " << r.body;
        const json b = body(r);
        EXPECT_EQ(*row.field != '\0', b.contains("problem") || b.contains("error")) << row.name << ": " << r.body;
        if (*row.field == '\0') continue;
        const std::string text = b.value(row.field, "");
        EXPECT_NE("", text) << row.name << ": " << r.body;
        EXPECT_EQ(row.split, text.find("split it") != std::string::npos) << row.name << ": " << text;
    }
    EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(2)), before) << "nothing saved";
    EXPECT_EQ(mode, body(m_pBench->scheme())["schemeMode"]) << "a refused preview leaves the mode";
}

}  // namespace
