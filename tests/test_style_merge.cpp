// Style merge: detail lookups, conditions of the diversity entries, tab edits, the merge file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "SensorFile.h"
#include "StyleFixture.h"
#include "SysConfig.h"

using ::testing::HasSubstr;

using styletest::heapText;
using styletest::StyleTest;
using styletest::XmlView;
using testsupport::errorLog;
using testsupport::timesReported;

namespace {

// Checks how diversity entries rewrite a style document, from single field lookups in the detail
// text up to whole merges. MergeTest::merge puts the detail text into a ModuleConfig, passes heap
// copies of both XML texts to mergeStyle and returns the text that comes back, which most tests
// then parse with XmlView. The merge saves its result to kMergeFile and reads it back from there,
// so that one path is shared by all merges, including the two threads of the last test. Bad input
// shows up as a failed check in the error log, not in the return code, so tests count the reported
// check texts.
const char kMergeFile[] = "/tmp/merge_style.xml";

struct DetailCase {
    const char* detail;
    const char* name;
    int result;
    const char* value;  // expected text in the zero-filled buffer
};

TEST(DetailFieldTest, StringLookupFindsTheFirstOccurrenceAndCutsLongValues) {
    // A field counts as found only with its equals sign and its closing bracket: "(max_scheme)"
    // and "(max_scheme=4" both give -1, while "(model=)" is found with an empty value.
    const DetailCase cases[] = {
        {"(max_scheme=4)(isInfrared=1)", "isInfrared", 0, "1"},
        {"(max_scheme=4)(isInfrared=1)", "scheme", 0, "4"},  // plain substring search
        {"(isInfrared=1)(isInfrared=0)", "isInfrared", 0, "1"},
        {"(model=)", "model", 0, ""},
        {"(model=ABCDEFGHIJKL)", "model", 0, "ABCDEFGHI"},  // 9 characters fit the 10-byte buffer
        {"(isInfrared=1)", "max_scheme", -1, "untouched"},
        {"(max_scheme)", "max_scheme", -1, "untouched"},
        {"(max_scheme=4", "max_scheme", -1, "untouched"},
        {"", "max_scheme", -1, "untouched"},
    };
    for (const DetailCase& c : cases) {
        // Larger than kDetailValueSize, so that a write past the value area lands on a Z and not
        // outside the array.
        char buffer[32];
        memset(buffer, 'Z', sizeof(buffer));
        // With ten zero bytes, the nine characters ABCDEFGHI end in a zero even if the lookup adds
        // none itself.
        memset(buffer, 0, kDetailValueSize);
        // Nine letters and the terminator fill the ten bytes exactly. A failed lookup must leave
        // them as they are.
        if (c.result != 0) strcpy(buffer, "untouched");
        EXPECT_EQ(getDetailFieldToStr(c.detail, c.name, buffer), c.result) << c.detail << " " << c.name;
        EXPECT_STREQ(buffer, c.value) << c.detail << " " << c.name;
        if (c.result == 0) {
            EXPECT_EQ(buffer[kDetailValueSize], 'Z') << "written past the value buffer";
        }
    }
}

TEST(DetailFieldTest, NumberLookupConvertsLikeAtoi) {
    struct Case {
        const char* detail;
        int result;
        u32 value;
    } cases[] = {
        {"(max_scheme=2)", 0, 2},
        {"(max_scheme=x)", 0, 0},
        {"(max_scheme= 12abc)", 0, 12},
        {"(max_scheme=-1)", 0, 4294967295u},
        {"(max_scheme=12345678901234)", 0, 123456789},  // cut to the 10-byte buffer
        {"(isInfrared=1)", -1, 77},
    };
    for (const Case& c : cases) {
        // 77 tells a missing field from an unreadable number: without the field the result is -1
        // and 77 stays, while "x" gives result 0 and value 0.
        u32 value = 77;
        EXPECT_EQ(getDetailFieldTou32(c.detail, "max_scheme", &value), c.result) << c.detail;
        EXPECT_EQ(value, c.value) << c.detail;
    }
}

// Tabs: one without a key, A, T (n=1), B, T (n=2).
const char kBaseStyle[] =
    "<style><tab name=\"nokey\"/><tab key=\"A\"><item id=\"34\" value=\"50\"/></tab><tab key=\"T\" n=\"1\"/>"
    "<tab key=\"B\"/><tab key=\"T\" n=\"2\"/></style>";
// The tab list as XmlView prints it: a question mark for a tab without a key, and the n attribute
// behind a dot. The two T tabs differ only in n, which shows which of them an operation hit.
const char kBaseTabs[] = "?,A,T.1,B,T.2";

// Each merge overwrites kMergeFile, so a test can compare the file only with its latest merge.
class MergeTest : public StyleTest {
protected:
    // Merges kBaseStyle (or the given style) under the detail text; returns the merged text.
    std::string merge(const char* p_szDetail, const std::string& p_strDiversity, const char* p_szStyle = kBaseStyle) {
        ModuleConfig stConfig;
        // Clears the other fields, so the detail text is the only input the configuration brings.
        memset(&stConfig, 0, sizeof(stConfig));
        snprintf(stConfig.szDetail, sizeof(stConfig.szDetail), "%s", p_szDetail);
        // mergeStyle gets the address of this pointer and may put another buffer there, so the
        // free below must use the pointer as it stands after the call.
        char* szStyle = heapText(p_szStyle);
        char* szDiversity = heapText(p_strDiversity);
        // Success is expected for malformed input too. EXPECT, not ASSERT, because ASSERT cannot
        // be used in a function that returns a value.
        EXPECT_EQ(mergeStyle(&stConfig, &szStyle, szDiversity), SNS_SUCCESS);
        std::string merged = szStyle;
        free(szStyle);
        free(szDiversity);
        return merged;
    }
};

struct MergeCase {
    const char* name;
    const char* detail;
    const char* diversity;
    const char* tabs;
};

// An entry applies when one of its attributes matches the detail field of the same name, by its
// whole value or by one item of its comma list. Only the first five characters count: ABCDEFG
// matches ABCDEXY but not ABCDX or ABCD. An operation acts on the first tab with its key, and on
// the result of earlier operations: once B and the first T are deleted, a later Modify of B finds
// nothing and ?,A,T.2 remains.
const MergeCase kMergeCases[] = {
    {"an item of the list matches", "(max_scheme=4)(isInfrared=1)", "<e isInfrared=\"0,1\"><Delete tab_key=\"A\"/></e>",
     "?,T.1,B,T.2"},
    {"1 and 10 differ", "(isInfrared=10)", "<e isInfrared=\"0,1\"><Delete tab_key=\"A\"/></e>", kBaseTabs},
    {"five characters compared", "(model=ABCDEFG)", "<e model=\"ABCDE\"><Delete tab_key=\"A\"/></e>", "?,T.1,B,T.2"},
    {"five characters compared, longer value", "(model=ABCDEFG)", "<e model=\"ABCDEXY\"><Delete tab_key=\"A\"/></e>",
     "?,T.1,B,T.2"},
    {"fifth character differs", "(model=ABCDEFG)", "<e model=\"ABCDX,ABCD\"><Delete tab_key=\"A\"/></e>", kBaseTabs},
    {"whole value matches", "(model=1,2)", "<e model=\"1,2\"><Delete tab_key=\"A\"/></e>", "?,T.1,B,T.2"},
    {"field not in the detail text", "(isInfrared=1)", "<e lens=\"1\"><Delete tab_key=\"A\"/></e>", kBaseTabs},
    {"two matching attributes apply once", "(isInfrared=1)(max_scheme=4)",
     "<e isInfrared=\"1\" max_scheme=\"4\"><AddAfter tab_key=\"A\"><tab key=\"N\"/></AddAfter></e>", "?,A,N,T.1,B,T.2"},
    {"second attribute matches", "(max_scheme=4)", "<e isInfrared=\"1\" max_scheme=\"4\"><Delete tab_key=\"B\"/></e>",
     "?,A,T.1,T.2"},
    {"Modify replaces the first tab in place", "(a=1)",
     "<e a=\"1\"><Modify tab_key=\"T\"><tab key=\"N\"><item id=\"7\" value=\"1\"/></tab></Modify></e>", "?,A,N,B,T.2"},
    {"AddAfter puts the tab behind the first one", "(a=1)",
     "<e a=\"1\"><AddAfter tab_key=\"T\"><tab key=\"N\"/></AddAfter></e>", "?,A,T.1,N,B,T.2"},
    {"Delete removes the first tab only", "(a=1)", "<e a=\"1\"><Delete tab_key=\"T\"/></e>", "?,A,B,T.2"},
    {"operation names are case-sensitive", "(a=1)",
     "<e a=\"1\"><modify tab_key=\"T\"><tab key=\"N\"/></modify><delete tab_key=\"A\"/></e>", kBaseTabs},
    {"unknown tab key", "(a=1)", "<e a=\"1\"><Delete tab_key=\"Q\"/></e>", kBaseTabs},
    {"operations in order, later entries see earlier edits", "(a=1)",
     "<e a=\"1\"><Delete tab_key=\"B\"/><Delete tab_key=\"T\"/></e><e a=\"1\"><Modify tab_key=\"B\"><tab key=\"N\"/>"
     "</Modify></e>",
     "?,A,T.2"},
    {"non-matching entry between matching ones", "(a=1)",
     "<e a=\"2\"><Delete tab_key=\"A\"/></e><e a=\"1\"><Delete tab_key=\"B\"/></e>", "?,A,T.1,T.2"},
    {"operations without child or tab key change nothing", "(a=1)",
     "<e a=\"1\"><Modify tab_key=\"A\"/><AddAfter tab_key=\"A\"/><Delete/><Delete tab_key=\"\"/></e>", kBaseTabs},
};

TEST_F(MergeTest, ConditionsAndOperations) {
    for (const MergeCase& c : kMergeCases) {
        EXPECT_EQ(XmlView(merge(c.detail, c.diversity)).tabs(), c.tabs) << c.name;
    }
    // Checked once for the whole table: rows that change nothing, such as an unknown tab key, must
    // not report a check either.
    EXPECT_FALSE(anyCheckReported()) << errorLog();
}

TEST_F(MergeTest, DebugLinesShowEachConditionAndTheDetailValue) {
    testsupport::setDebugSign("6\n");
    // Drops what was printed before, so the count below sees this merge only.
    takeConsole();
    // 10 equals neither 0 nor 1, so the first attribute fails and the second one matches. Tab Q
    // does not exist, yet the lines around its operation are still printed.
    merge("(isInfrared=10)(max_scheme=4)", "<e isInfrared=\"0,1\" max_scheme=\"4\"><Delete tab_key=\"Q\"/></e>");
    std::string console = takeConsole();
    // The newline right after the value tells this line from the next one, which goes on with
    // nVal.
    EXPECT_THAT(console, HasSubstr("modi_attr->Name()(isInfrared), modi_attr->Value()(0,1)\n"));
    EXPECT_THAT(console, HasSubstr("modi_attr->Name()(isInfrared), modi_attr->Value()(0,1) nVal(10)\n"));
    // The matching attribute's line: on examining, on matching, and around its one operation.
    std::string matched = "modi_attr->Name()(max_scheme), modi_attr->Value()(4)\n";
    int n = 0;
    for (size_t pos = console.find(matched); pos != std::string::npos; pos = console.find(matched, pos + 1)) ++n;
    EXPECT_EQ(n, 4);
}

TEST_F(MergeTest, ModifiedTabIsACopyWithItsChildren) {
    std::string merged = merge("(a=1)",
                               "<e a=\"1\"><Modify tab_key=\"A\"><tab key=\"A2\" x=\"y\"><item id=\"34\" value=\"9\">"
                               "<option index=\"1\"/></item></tab><ignored/></Modify></e>");
    XmlView view(merged);
    EXPECT_EQ(view.tabs(), "?,A2,T.1,B,T.2");
    // Item 34 was 50 in the old tab A, so 9 can only come from the children of the new tab.
    EXPECT_EQ(view.value(34), "9");
    EXPECT_EQ(view.options(34), "1");
    // The first child is the tab without a key, so its next sibling is the replaced one.
    EXPECT_STREQ(view.root()->FirstChildElement()->NextSiblingElement()->Attribute("x"), "y");
}

TEST_F(MergeTest, MergedTextIsTheSavedFile) {
    std::string merged = merge("(a=1)", "<e a=\"1\"><Delete tab_key=\"B\"/></e>");
    EXPECT_EQ(merged, testsupport::readDeviceFile(kMergeFile));
    EXPECT_NE(merged, kBaseStyle);  // rewritten in the library's layout
}

// Neither text has a root element, so no entry applies, but the style is still parsed, saved and
// read back.
TEST_F(MergeTest, DiversityWithoutElementsRewritesTheStyleUnchanged) {
    for (const char* diversity : {"", "<!-- nothing -->"}) {
        std::string merged = merge("(a=1)", diversity);
        EXPECT_EQ(XmlView(merged).tabs(), kBaseTabs);
        EXPECT_EQ(merged, testsupport::readDeviceFile(kMergeFile));
    }
    // The log is not cleared between the two rounds, so this is one report for each text.
    EXPECT_EQ(timesReported("NULL != (node_first = doc_style_div.RootElement())"), 2);
    // The empty text does not parse; a lone comment does.
    EXPECT_EQ(timesReported("doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"), 1);
}

// The first entry matches but has no child element. It is reported and passed over without ending
// the walk through the entries.
TEST_F(MergeTest, MatchingEntryWithoutOperationsIsReportedAndTheNextEntryApplies) {
    std::string merged = merge("(a=1)", "<e a=\"1\"/><e a=\"1\"><Delete tab_key=\"A\"/></e>");
    EXPECT_EQ(XmlView(merged).tabs(), "?,T.1,B,T.2");
    EXPECT_EQ(timesReported("NULL != (node_second = node_first->FirstChildElement())"), 1);
}

TEST_F(MergeTest, BadDocumentsAreReportedAndNeverCrash) {
    struct Case {
        const char* name;
        std::string style;
        std::string diversity;
        const char* check;
    } cases[] = {
        {"malformed style", "<style><tab key=\"A\">", "<e a=\"1\"><Delete tab_key=\"A\"/></e>",
         "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"},
        {"empty style", "", "<e a=\"1\"><Delete tab_key=\"A\"/></e>",
         "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"},
        {"style without tabs", "<style/>", "<e a=\"1\"><Delete tab_key=\"A\"/></e>",
         "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"},
        {"deeply nested style", styletest::nested(200000), "<e a=\"1\"><Delete tab_key=\"A\"/></e>",
         "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"},
        {"truncated diversity", kBaseStyle, "<e a=\"1\"><Delete tab_key=\"A\"",
         "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"},
        {"deeply nested diversity", kBaseStyle, styletest::nested(200000),
         "doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8)"},
    };
    for (const Case& c : cases) {
        // Without this, a report from an earlier row could satisfy the count of a later one.
        testsupport::clearErrorLog();
        std::string merged = merge("(a=1)", c.diversity, c.style.c_str());
        EXPECT_GE(timesReported(c.check), 1) << c.name;
        EXPECT_EQ(merged, testsupport::readDeviceFile(kMergeFile)) << c.name;
        // kBaseStyle has 133 characters, so its rewritten form stays below the limit, while a
        // document nested 200000 deep would exceed it.
        EXPECT_LT(merged.size(), 200u) << c.name;
    }
}

TEST_F(MergeTest, UnreadableMergeFileLeavesAnEmptyText) {
    // Only the file access fails here. The caller gets an empty text, not its old style, and
    // merge() still expects success.
    host::fileFailOpen(kMergeFile);
    EXPECT_EQ(merge("(a=1)", "<e a=\"1\"/>"), "");
    EXPECT_EQ(timesReported("loadFromFile(\"/tmp/merge_style.xml\", *ui_style, file_len) > 0"), 1);
}

TEST_F(MergeTest, MergeFileThatReadsBackEmptyIsReported) {
    // A style that does not parse saves as an empty file; reading it back yields nothing.
    EXPECT_EQ(merge("(a=1)", "<e a=\"1\"/>", ""), "");
    // Unlike in the test above, the file can be opened but holds nothing. Zero bytes read fail the
    // same "> 0" check.
    EXPECT_EQ(testsupport::readDeviceFile(kMergeFile), "");
    EXPECT_EQ(timesReported("loadFromFile(\"/tmp/merge_style.xml\", *ui_style, file_len) > 0"), 1);
}

TEST_F(MergeTest, ConcurrentMergesKeepTheirOwnDocuments) {
    // The threads make no assertions themselves. Each writes to its own string, which the main
    // thread reads after the join.
    auto run = [](const char* key, std::string* error) {
        std::string style = std::string("<style><tab key=\"") + key + "\"/><tab key=\"Z\"/></style>";
        // Stops at the first mismatch, so the message of the first wrong merge is kept.
        for (int i = 0; i < 40 && error->empty(); ++i) {
            ModuleConfig stConfig;
            // The detail text stays empty, so the entry asking for x matches nothing and the tabs
            // must come back unchanged.
            memset(&stConfig, 0, sizeof(stConfig));
            char* szStyle = heapText(style);
            char* szDiversity = heapText("<e x=\"1\"/>");
            mergeStyle(&stConfig, &szStyle, szDiversity);
            std::string tabs = XmlView(szStyle).tabs();
            // Thread A must see "A,Z". "B,Z" would mean that it had picked up the other thread's
            // document or file.
            if (tabs != std::string(key) + ",Z") *error = "merge of " + std::string(key) + " gave " + tabs;
            free(szStyle);
            free(szDiversity);
        }
    };
    std::string errorA, errorB;
    std::thread a(run, "A", &errorA);
    std::thread b(run, "B", &errorB);
    a.join();
    b.join();
    EXPECT_EQ(errorA, "");
    EXPECT_EQ(errorB, "");
}

}  // namespace
