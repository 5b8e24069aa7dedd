// The settings workbench's core on a running channel of the sample device:
// which live changes stay unsaved, values the ISP corrects, the scheme choice
// as the channel's setting, the schedule of every scheme and its warnings,
// saves racing the sensor thread's switches, and the checks of request bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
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
#include "JsonRequest.h"
#include "SensorJournal.h"
#include "ToolChannel.h"
#include "VideoStreamModule.h"
#include "Workbench.h"
#include "WorkbenchFixture.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

namespace {

const int kUserSchemes = 4;  // the sample's max_scheme

// A scheme file's records, by key (the first of each).
std::map<uint32_t, int32_t> fileRecords(int scheme) {
    const std::vector<uint8_t> bytes = testsupport::readDeviceBytes(testsupport::schemeFilePath(scheme));
    std::map<uint32_t, int32_t> records;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        uint32_t key = 0;
        int32_t value = 0;
        memcpy(&key, &bytes[i], 4);
        memcpy(&value, &bytes[i + 4], 4);
        records.emplace(key, value);
    }
    return records;
}

// A workbench on a started channel of a copy of the sample device (camera 1).
class WorkbenchTest : public testsupport::WorkbenchChannelTest {
protected:
    void TearDown() override {
        m_bStopFlipping = true;
        if (m_objFlipper.joinable()) m_objFlipper.join();
        WorkbenchChannelTest::TearDown();
    }

    // An answer with its body parsed; the test fails on a body that is not JSON.
    struct Answer {
        int status;
        json body;
    };
    static Answer answer(const workbench::Reply& p_stReply) {
        Answer a{p_stReply.status, json::parse(p_stReply.body, nullptr, false)};
        EXPECT_FALSE(a.body.is_discarded()) << p_stReply.body;
        return a;
    }
    Answer live(const std::string& p_strBody) { return answer(m_pBench->live(p_strBody)); }
    Answer save() { return answer(m_pBench->save("{}")); }
    Answer values() { return answer(m_pBench->values()); }
    Answer scheme() { return answer(m_pBench->scheme()); }
    Answer schedule(const std::string& p_strBody) { return answer(m_pBench->setSchedule(p_strBody)); }
    std::vector<uint32_t> unsaved() { return values().body["unsaved"].get<std::vector<uint32_t>>(); }

    uint32_t latestSwitch() const {
        std::vector<SensorSwitchEntry> entries;
        m_pCtrl->getSwitchJournal(entries);
        return entries.empty() ? 0 : entries.back().nNumber;
    }

    // Waits (up to ten seconds) until the sensor thread has made the scheme
    // current and finished putting it into effect, its journal entry written.
    bool becomesCurrent(int p_nScheme) const {
        auto done = [this, p_nScheme] {
            return m_pCtrl->getCurScheme() == p_nScheme && (m_pCtrl->getFlags() & switching_flag) == 0;
        };
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    // Choice by time: scheme 0 from 00:00 to 12:00, scheme 1 from 12:00 to 24:00.
    void twoWindowsByTime() {
        ASSERT_EQ(200,
                  schedule(R"({"scheme": 0, "startHour": 0, "startMinute": 0, "endHour": 12, "endMinute": 0})").status);
        ASSERT_EQ(
            200, schedule(R"({"scheme": 1, "startHour": 12, "startMinute": 0, "endHour": 24, "endMinute": 0})").status);
        ASSERT_EQ(200, schedule(R"({"schemeMode": 1})").status);
    }
    // The clock between the two windows, every couple of milliseconds.
    void flipClock() {
        m_objFlipper = std::thread([this] {
            for (bool evening = false; !m_bStopFlipping; evening = !evening) {
                host::clockSet(evening ? 18 : 6, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    std::thread m_objFlipper;
    std::atomic<bool> m_bStopFlipping{false};
};

// Which live changes stay unsaved: those applied before a failed one (not the
// failed one nor those after it), never a button press; a value equal to the
// saved one is no change.
TEST_F(WorkbenchTest, WhatALiveChangeLeavesUnsaved) {
    host::ispInjectFailure(0, 2337, 0, -1);
    Answer a = live(R"({"34": 61, "2337": 62, "2353": 63})");
    EXPECT_EQ(500, a.status);
    EXPECT_THAT(a.body["error"].get<std::string>(), HasSubstr("returned -2337"));
    EXPECT_EQ(unsaved(), (std::vector<uint32_t>{34}));
    EXPECT_EQ(values().body["values"]["34"], 61);
    host::ispClearFailures();

    a = live(R"({"1539": 1})");
    EXPECT_EQ(200, a.status);
    EXPECT_EQ(unsaved(), (std::vector<uint32_t>{34})) << "a button press is an action, not a setting";
    EXPECT_TRUE(testsupport::ispSaw(1539, 0)) << "the press reached the ISP";

    a = live(R"({"34": 50})");  // the saved value
    EXPECT_EQ(200, a.status);
    EXPECT_TRUE(unsaved().empty());
}

// A value the ISP corrects (brightness snapped to tens) is applied corrected,
// shown corrected and saved corrected.
TEST_F(WorkbenchTest, AValueTheIspCorrectsIsAppliedAndShownCorrected) {
    host::ispSetCommandList(0, {16, 49, 50, 96, 129, 144, 161, 768, 1537, 2321, 2368, 2384, 2497, 2528, 34});
    host::IspRange tens;
    tens.defaultValue = 50;
    tens.items = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    host::ispSetRange(0, 34, tens);
    host::ispSetCorrectRule(0, 34, host::CorrectRule::NearestItem);
    Answer a = live(R"({"34": 47})");
    ASSERT_EQ(200, a.status) << a.body;
    EXPECT_EQ(a.body["values"]["34"], 50);
    EXPECT_EQ(testsupport::ispSets(), (std::vector<testsupport::Pair>{{34, 50}}));
    EXPECT_EQ(200, save().status);
    EXPECT_EQ(fileRecords(0)[34], 50);
}

// The scheme choice is the channel's (scheme 0's) whichever scheme is current:
// shown so, and saved into scheme 0 at once, from the Scheme tab or the schedule.
TEST_F(WorkbenchTest, TheSchemeChoiceIsTheChannelsSetting) {
    ASSERT_TRUE(m_pCtrl->setParamMode(0));  // the sensor thread keeps to scheme 2
    ASSERT_TRUE(m_pCtrl->setParamScheme(2));
    Answer a = live(R"({"8000": 1})");
    ASSERT_EQ(200, a.status) << a.body;
    EXPECT_EQ(a.body["values"]["8000"], 1);
    EXPECT_TRUE(a.body["unsaved"].empty());
    EXPECT_TRUE(m_pCtrl->isSchemeByTime());
    EXPECT_EQ(fileRecords(0)[8000], 1);
    EXPECT_EQ(scheme().body["schemeModeName"], "by time");
    ASSERT_EQ(200, schedule(R"({"schemeMode": 0})").status);
    EXPECT_FALSE(m_pCtrl->isSchemeByTime());
    EXPECT_EQ(fileRecords(0)[8000], 0);
    EXPECT_EQ(2, m_pCtrl->getCurScheme());
    EXPECT_EQ(400, schedule(R"({"schemeMode": 1, "scheme": 1})").status);
}

// Every scheme's window is edited without switching to it and without a value
// reaching the ISP; a window that never applies says why; a window that covers
// nothing is refused.
TEST_F(WorkbenchTest, TheScheduleEditsEveryWindowAndWarnsOfThoseThatNeverApply) {
    ASSERT_TRUE(m_pCtrl->setParamMode(0));  // the sensor thread keeps to scheme 1
    ASSERT_TRUE(m_pCtrl->setParamScheme(1));
    ASSERT_EQ(200, live(R"({"34": 70})").status);
    twoWindowsByTime();
    host::clearTrace();
    const std::vector<uint8_t> current = testsupport::readDeviceBytes(testsupport::schemeFilePath(1));
    Answer a = schedule(R"({"scheme": 2, "startHour": 20, "startMinute": 0, "endHour": 22, "endMinute": 30})");
    ASSERT_EQ(200, a.status) << a.body;
    EXPECT_TRUE(testsupport::ispSets().empty()) << "nothing sent to the ISP";
    EXPECT_EQ(1, m_pCtrl->getCurScheme());
    EXPECT_EQ(values().body["values"]["34"], 70) << "the live change stays in force";
    EXPECT_EQ(unsaved(), (std::vector<uint32_t>{34}));
    EXPECT_EQ(fileRecords(2)[8001], 20);
    EXPECT_EQ(fileRecords(2)[8004], 30);

    const json schemes = a.body["schemes"];
    ASSERT_EQ(schemes.size(), static_cast<size_t>(kUserSchemes));
    EXPECT_EQ(schemes[1]["end"], "24:00");
    EXPECT_TRUE(schemes[0]["applies"].get<bool>());
    EXPECT_TRUE(schemes[1]["applies"].get<bool>());
    EXPECT_FALSE(schemes[2]["applies"].get<bool>());
    EXPECT_THAT(schemes[2]["warning"].get<std::string>(), HasSubstr("the window of scheme 1, which comes first"));
    EXPECT_THAT(schemes[3]["warning"].get<std::string>(), HasSubstr("schemes 0 and 1, which come first"));
    EXPECT_TRUE(a.body["windowsApply"].get<bool>());

    const std::vector<uint8_t> before = testsupport::readDeviceBytes(testsupport::schemeFilePath(3));
    a = schedule(R"({"scheme": 3, "startHour": 22, "startMinute": 0, "endHour": 6, "endMinute": 0})");
    EXPECT_EQ(400, a.status);
    EXPECT_THAT(a.body["error"].get<std::string>(), HasSubstr("covers no time"));
    EXPECT_EQ(400, schedule(R"({"scheme": 3, "startHour": 1})").status);
    EXPECT_EQ(400,
              schedule(R"({"scheme": 3, "startHour": 0, "startMinute": 0, "endHour": 25, "endMinute": 0})").status);
    EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(3)), before);
    EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(1)), current)
        << "the current scheme's file is not written by another's window";
}

// A switch of the sensor thread ends the unsaved changes: the new scheme's
// values are applied again, and the next save answers that they were dropped.
TEST_F(WorkbenchTest, ASwitchOfTheSensorThreadDropsTheUnsavedChanges) {
    twoWindowsByTime();
    host::clockSet(6, 0);
    ASSERT_TRUE(becomesCurrent(0));  // the test's own clock may have been in the other window
    m_pBench->startWatching();
    ASSERT_EQ(200, live(R"({"34": 77})").status);
    ASSERT_EQ(unsaved(), (std::vector<uint32_t>{34}));
    host::clockSet(18, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!unsaved().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(unsaved().empty());
    EXPECT_EQ(1, m_pCtrl->getCurScheme());
    EXPECT_EQ(values().body["values"]["34"], 50);
    Answer a = save();
    EXPECT_EQ(409, a.status);
    EXPECT_THAT(a.body["error"].get<std::string>(), HasSubstr("were dropped"));
    EXPECT_EQ(fileRecords(0)[34], 50);
    EXPECT_EQ(fileRecords(1)[34], 50);
    EXPECT_EQ(200, save().status) << "reported once";
}

// A switch that ends between a change and its save, before the watcher has
// seen it (it is not running here): the save answers that the change was
// dropped and writes no file; the next change, in the new scheme, saves there.
TEST_F(WorkbenchTest, ASaveAfterASwitchTheWatcherHasNotSeenSaysTheChangeWasDropped) {
    twoWindowsByTime();
    host::clockSet(6, 0);
    ASSERT_TRUE(becomesCurrent(0));
    ASSERT_EQ(200, live(R"({"34": 77})").status);
    const uint32_t before = latestSwitch();
    host::clockSet(18, 0);
    ASSERT_TRUE(becomesCurrent(1));
    ASSERT_NE(before, latestSwitch());
    std::vector<std::vector<uint8_t>> files;
    for (int s = 0; s < kUserSchemes; ++s)
        files.push_back(testsupport::readDeviceBytes(testsupport::schemeFilePath(s)));
    Answer a = save();
    EXPECT_EQ(409, a.status) << a.body;
    EXPECT_THAT(a.body.value("error", ""), HasSubstr("the unsaved changes of scheme 0 (keys 34) were dropped"));
    for (int s = 0; s < kUserSchemes; ++s)
        EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(s)), files[s]) << "scheme " << s;
    EXPECT_EQ(values().body["values"]["34"], 50) << "scheme 1's value in force again";

    ASSERT_EQ(200, live(R"({"34": 66})").status);
    a = save();
    ASSERT_EQ(200, a.status) << a.body;
    EXPECT_EQ(a.body["savedScheme"], 1);
    EXPECT_EQ(fileRecords(1)[34], 66);
    EXPECT_EQ(fileRecords(0)[34], 50);
}

// Saves racing a clock that flips between two windows: each save either lands
// in the scheme the change was made in (and only there) or answers that the
// change was dropped; a save after a switch never answers 200, one with no
// switch around it always does.
TEST_F(WorkbenchTest, SavesRacingSwitchesSaveWhereTheChangeWasMadeOrSaySo) {
    twoWindowsByTime();
    m_pBench->startWatching();
    flipClock();
    // Twenty of each take a fraction of a second; on a loaded machine the races
    // come slower, so the loop may end at its guard (below the case's time
    // limit) with fewer, each of them checked all the same.
    int saved = 0, dropped = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    for (int i = 0; (saved < 20 || dropped < 20) && std::chrono::steady_clock::now() < end; ++i) {
        SCOPED_TRACE("save " + std::to_string(i));
        const int32_t value = 1 + i % 99;
        const uint32_t before = latestSwitch();
        const int made = m_pCtrl->getCurScheme();
        Answer a = live("{\"34\": " + std::to_string(value) + "}");
        if (a.status == 409) continue;  // dropped as it was applied, and said so
        ASSERT_EQ(200, a.status) << a.body;
        const uint32_t changed = latestSwitch();
        std::vector<std::vector<uint8_t>> files;
        for (int s = 0; s < kUserSchemes; ++s)
            files.push_back(testsupport::readDeviceBytes(testsupport::schemeFilePath(s)));
        const uint32_t asked = latestSwitch();
        a = save();
        const uint32_t after = latestSwitch();
        if (a.status == 200) {
            ++saved;
            const int into = a.body["savedScheme"];
            EXPECT_EQ(asked, changed) << "a switch came between the change and the save, yet it answered 200";
            if (before == after) {
                EXPECT_EQ(into, made) << "saved into another scheme than the change's";
            }
            EXPECT_EQ(fileRecords(into)[34], value);
            for (int s = 0; s < kUserSchemes; ++s) {
                if (s != into) {
                    EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(s)), files[s]) << "scheme " << s;
                }
            }
        } else {
            ++dropped;
            ASSERT_EQ(409, a.status) << a.body;
            EXPECT_THAT(a.body["error"].get<std::string>(), HasSubstr("dropped"));
            EXPECT_NE(before, after) << "dropped without a switch";
            for (int s = 0; s < kUserSchemes; ++s)
                EXPECT_EQ(testsupport::readDeviceBytes(testsupport::schemeFilePath(s)), files[s]) << "scheme " << s;
        }
    }
    EXPECT_GE(saved, 5);
    EXPECT_GE(dropped, 5) << "the clock must have raced some saves";
}

// ---- Request bodies --------------------------------------------------------------

TEST(JsonRequest, ValuesAtTheEdgesOfTheirRanges) {
    struct Case {
        const char* body;
        bool ok;
    } values[] = {
        {R"({"34": 2147483647})", true},   {R"({"34": -2147483648})", true}, {R"({"34": 2147483648})", false},
        {R"({"34": -2147483649})", false}, {R"({"4294967295": 1})", true},   {R"({"4294967296": 1})", false},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(c.body);
        std::vector<std::pair<uint32_t, int32_t>> pairs;
        std::string error;
        EXPECT_EQ(c.ok, workbench::parseKeyValues(c.body, pairs, error)) << error;
        if (c.ok) {
            EXPECT_EQ(pairs.size(), 1u);
        }
    }
    // A field below, at and above each end of its range.
    const std::vector<workbench::BodyField> clock = {{"hour", 0, 23}, {"minute", 0, 59}};
    struct Field {
        const char* body;
        bool ok;
    } fields[] = {
        {R"({"hour": -1})", false}, {R"({"hour": 0})", true},     {R"({"hour": 23})", true},
        {R"({"hour": 24})", false}, {R"({"minute": -1})", false}, {R"({"minute": 59})", true},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.body);
        std::map<std::string, int32_t> got;
        std::string error;
        EXPECT_EQ(f.ok, workbench::parseFields(f.body, clock, got, error)) << error;
        EXPECT_EQ(f.ok, error.empty()) << error;
        if (!f.ok) {
            EXPECT_THAT(error, HasSubstr("is outside"));
        }
    }
}

}  // namespace
