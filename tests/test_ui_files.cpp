// UI description files: language and common texts from the UI file table, the trimmed style.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Console.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "SensorFile.h"
#include "StyleFixture.h"
#include "SysConfig.h"

using ::testing::HasSubstr;

using styletest::heapText;
using styletest::StyleTest;
using styletest::XmlView;
using testsupport::timesReported;

namespace {

// Item 34 has the value 50, which is not among its options 0 and 1, so trimming must replace it
// with the sensor's default. Item 10 has no options and shows the effect of the WDR flag.
const char kStyle[] =
    "<style><tab key=\"image\"><item id=\"34\" value=\"50\"><option index=\"0\"/><option index=\"1\"/></item>"
    "<item id=\"10\" value=\"0\"/></tab></style>";

class UIFilesTest : public StyleTest {
protected:
    void SetUp() override {
        StyleTest::SetUp();
        m_pController = new ISensorController();
    }
    // conf() refers to a record inside the controller, so the texts must be released before the
    // controller is deleted.
    void TearDown() override {
        uinitSysConf(&conf());
        delete m_pController;
        StyleTest::TearDown();
    }
    // Fills the UI file table: one record per id, texts "<kind> <id>" (null for id 0).
    void fillTable(std::initializer_list<u32> p_lstIds) {
        conf().pstUIFile = static_cast<UIFileInfo*>(calloc(p_lstIds.size(), sizeof(UIFileInfo)));
        conf().nUIFileSum = static_cast<u32>(p_lstIds.size());
        u32 i = 0;
        for (u32 id : p_lstIds) {
            UIFileInfo& rec = conf().pstUIFile[i++];
            rec.nLanguageId = id;
            snprintf(rec.szName, sizeof(rec.szName), "lang%u", id);
            // calloc has already set both text pointers to null, so skipping the rest gives a
            // record with an id and a name but no texts.
            if (id == 0) continue;
            rec.szCommonFile = heapText("common " + std::to_string(id));
            rec.szLanguageFile = heapText("language " + std::to_string(id));
        }
    }
    // The controller's configuration record, filled by hand instead of by init.
    SysConfig& conf() { return ISensorControllerTestAccess::sysConfig(*m_pController); }
    ISensorController* m_pController = nullptr;
};

// The default is the first record, and an empty table has none. The lookup must notice this before
// it touches the table.
TEST_F(UIFilesTest, EmptyTableGivesEmptyTexts) {
    EXPECT_EQ(m_pController->getUICommonFile(0), "");
    EXPECT_EQ(m_pController->getUILanguageFile(0), "");
    EXPECT_EQ(m_pController->getUILanguageFile(3), "");
}

TEST_F(UIFilesTest, LookupByLanguageWithTheFirstRecordAsDefault) {
    // Ids 7 and -1 are not in the table and get the texts of the first record, here id 1. The
    // default depends on position, not on a particular id.
    fillTable({1, 2, 2});
    struct Case {
        int id;
        const char* common;
        const char* language;
    } cases[] = {{2, "common 2", "language 2"},
                 {1, "common 1", "language 1"},
                 {7, "common 1", "language 1"},
                 {-1, "common 1", "language 1"}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_pController->getUICommonFile(c.id), c.common) << c.id;
        EXPECT_EQ(m_pController->getUILanguageFile(c.id), c.language) << c.id;
    }
}

TEST_F(UIFilesTest, RecordWithoutTextGivesAnEmptyText) {
    fillTable({0, 5});
    // Id 9 is unknown, so the lookup falls back to the first record, whose texts are null. The
    // caller gets an empty string, and the search does not move on to the record with id 5.
    EXPECT_EQ(m_pController->getUICommonFile(9), "");  // the default record has none
    EXPECT_EQ(m_pController->getUILanguageFile(5), "language 5");
}

TEST_F(UIFilesTest, DebugLineNamesTheLanguage) {
    testsupport::setDebugSign("6\n");
    // Throws away earlier console output, so the lines found below come from the two lookups.
    takeConsole();
    // The table is empty in this test, so the debug line must appear even when the lookup finds
    // nothing.
    m_pController->getUILanguageFile(4);
    m_pController->getUICommonFile(5);
    std::string console = takeConsole();
    EXPECT_THAT(console, HasSubstr("LanguageId(4)\n"));
    EXPECT_THAT(console, HasSubstr("LanguageId(5)\n"));
}

TEST_F(UIFilesTest, StyleIsTrimmedAfreshOnEveryCall) {
    conf().szUIStyle = heapText(kStyle);
    styletest::ispCommands({34});
    // The sensor lists only item 34 and gives it the default 1 and the single choice 1. Trimming
    // therefore turns the value 50 into 1 and drops option 0.
    styletest::ispRange(34, 1, {1});
    m_pController->setShowWDRFalg(false);
    std::string first = m_pController->getUIStyleFile();
    EXPECT_EQ(m_pController->getUIStyleFile(), first);
    XmlView view(first);
    EXPECT_EQ(view.value(34), "1");
    EXPECT_EQ(view.options(34), "1");
    EXPECT_EQ(view.byId(10).size(), 1u);

    // The sensor's range and the WDR flag are asked again at the next call.
    styletest::ispRange(34, 0, {0, 1});
    // Turning the flag on removes item 10 at the next call, while the new range brings option 0
    // back. Both would fail if the controller kept the earlier trimmed text.
    m_pController->setShowWDRFalg(true);
    XmlView next(m_pController->getUIStyleFile());
    EXPECT_EQ(next.value(34), "0");
    EXPECT_EQ(next.options(34), "0,1");
    EXPECT_EQ(next.byId(10).size(), 0u);
    EXPECT_STREQ(m_pController->getSysConfig().szUIStyle, kStyle);  // the stored style is not changed
}

TEST_F(UIFilesTest, StyleIsTrimmedWithTheRangesOfTheControllersCamera) {
    conf().szUIStyle = heapText(kStyle);
    // The first sensor (ISP channel 0) and the thermal sensor (channel 1) differ.
    for (int channel : {0, 1}) {
        styletest::ispCommands({34}, channel);
        styletest::ispRange(34, channel == 0 ? 0 : 1, {channel}, channel);
    }
    for (int camera : {1, 2}) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        m_pController->setChannelID(camera);
        // Removes the calls made for the previous camera, which carry the other channel number and
        // would fail the loop below.
        host::clearTrace();
        XmlView view(m_pController->getUIStyleFile());
        EXPECT_EQ(view.value(34), std::to_string(camera - 1));
        EXPECT_EQ(view.options(34), std::to_string(camera - 1));
        // The loop that follows passes on an empty trace, so the trace must first be shown to
        // contain calls.
        ASSERT_FALSE(host::ispCalls().empty());
        for (const host::TraceEvent& e : host::ispCalls()) EXPECT_EQ(e.channel, camera - 1);
    }
}

TEST_F(UIFilesTest, StyleTextIsShownAtTheInfoLevel) {
    conf().szUIStyle = heapText(kStyle);
    testsupport::setDebugSign("7\n");
    takeConsole();
    std::string style = m_pController->getUIStyleFile();
    EXPECT_THAT(takeConsole(), HasSubstr(style + "\n"));
}

TEST_F(UIFilesTest, FailedTrimmingStillReturnsAText) {
    EXPECT_EQ(m_pController->getUIStyleFile(), "");  // no style yet
    conf().szUIStyle = heapText("<style><tab>");
    // What parsed before the fault is trimmed and handed out.
    EXPECT_EQ(XmlView(m_pController->getUIStyleFile()).tabs(), "?");
    // One report for each request: a style that was never set fails to load in the same way as the
    // broken one.
    EXPECT_EQ(timesReported("objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)"), 2);
}

TEST_F(UIFilesTest, OperationsHoldTheControllerMutex) {
    conf().szUIStyle = heapText(kStyle);
    fillTable({1});
    // Stops the style request in the middle of an ISP call, while it still owns the controller
    // mutex.
    host::ispHold(4112);
    std::thread style([&] { m_pController->getUIStyleFile(); });
    // The second thread may start only once the first is known to be held. Otherwise the lookup
    // could take the mutex first and finish, and the test would fail for no reason.
    ASSERT_TRUE(host::ispWaitUntilHeld(5000));
    std::atomic<bool> done(false);
    std::thread language([&] {
        m_pController->getUILanguageFile(1);
        done = true;
    });
    // Gives an unblocked lookup time to finish and set done. A slow machine cannot cause a false
    // failure here, because a late thread also leaves done false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load()) << "the lookup ran while the style request held the mutex";
    // Must come before the joins: the style thread waits for this release, and the language thread
    // waits for the style thread's mutex.
    host::ispRelease();
    style.join();
    language.join();
    EXPECT_TRUE(done.load());
}

}  // namespace
