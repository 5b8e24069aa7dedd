// Factory defaults: {id, value} pairs of the trimmed style in document order, and the capacity bound.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Console.h"
#include "ISensorController.h"
#include "SensorFile.h"
#include "StyleFixture.h"
#include "config/SensorXml.h"

using ::testing::HasSubstr;

using styletest::BeawayOffStyleTest;
using styletest::heapText;
using testsupport::errorLog;
using testsupport::timesReported;

namespace {

typedef std::vector<std::pair<u32, s32>> Pairs;

// The tests count this text in the error log, so it must match the logged check character for
// character. If the checked expression changes, this string has to change with it.
const char kWalkCheck[] = "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)";

class FactoryTest : public BeawayOffStyleTest {
protected:
    // The factory list of a style through getFctData with an array of p_nCapacity entries.
    Pairs factory(const std::string& p_strStyle, bool p_bWdr = false, u32 p_nCapacity = 150) {
        // Four entries lie beyond the capacity and are filled with a marker, so a write past the
        // bound lands in owned memory and is seen by the loop below.
        std::vector<KeyVal> list(p_nCapacity + 4, KeyVal{0xEEEE, -0xEEE});
        // A junk start value: the cases with an empty list pass only if getFctData sets the count
        // itself.
        u32 count = 99;
        char* style = heapText(p_strStyle);
        EXPECT_EQ(getFctData(1, style, list.data(), &count, p_bWdr, p_nCapacity), SNS_SUCCESS);
        free(style);
        EXPECT_LE(count, p_nCapacity);
        for (size_t i = count; i < list.size(); ++i) {
            EXPECT_EQ(list[i].key, 0xEEEEu) << "entry " << i << " written beyond the count";
        }
        Pairs out;
        // A failed EXPECT does not stop the function, so the second bound keeps this copy inside
        // the vector even when the count is too large.
        for (u32 i = 0; i < count && i < list.size(); ++i) out.push_back({list[i].key, list[i].value});
        return out;
    }
};

// A pair needs both attributes, yet children are visited either way: the item with id 34 and no
// value is left out while its option still gives {7, 8}. Repeated ids are both kept, and "7x" with
// "12q" reads as {7, 12}.
TEST_F(FactoryTest, PairsInDocumentOrderOuterBeforeInner) {
    struct Case {
        const char* name;
        const char* style;
        Pairs pairs;
    } cases[] = {
        {"three settings of a tab",
         "<style><tab><item id=\"34\" value=\"50\"/><item id=\"2337\" value=\"60\"/><item id=\"49\" value=\"3\"/>"
         "</tab></style>",
         {{34, 50}, {2337, 60}, {49, 3}}},
        {"an element with only one of the two attributes",
         "<style><item id=\"34\"><option id=\"7\" value=\"8\"/></item><item value=\"1\"/></style>",
         {{7, 8}}},
        {"nested elements",
         "<style><a id=\"1\" value=\"1\"><b id=\"2\" value=\"2\"/></a><c id=\"3\" value=\"3\"/></style>",
         {{1, 1}, {2, 2}, {3, 3}}},
        {"the same id twice", "<style><a id=\"5\" value=\"1\"/><a id=\"5\" value=\"2\"/></style>", {{5, 1}, {5, 2}}},
        {"numbers as atoi reads them",
         "<style><a id=\"5\" value=\"-1\"/><a id=\"6\" value=\"abc\"/><a id=\"7x\" value=\"12q\"/></style>",
         {{5, -1}, {6, 0}, {7, 12}}},
        {"the root itself", "<style id=\"9\" value=\"4\"><a id=\"1\" value=\"1\"/></style>", {{9, 4}, {1, 1}}},
        {"empty style", "", {}},
        {"no root element", "<!-- only a comment -->", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(factory(c.style), c.pairs) << c.name;
}

TEST_F(FactoryTest, TrimmedStyleThatDoesNotParseIsReported) {
    const char kParseCheck[] = "objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8)";
    struct Case {
        const char* style;
        int reports;
    } cases[] = {
        {"", 1},           // the trimming prints nothing, which is no document
        {"not xml <", 1},  // nor is the empty document left by a failed parse
        {"<style><a id=\"1\" value=\"2\"/></style>", 0},
    };
    for (const Case& c : cases) {
        // The log adds up over calls, so it is emptied per case to make the report count that of
        // one style.
        testsupport::clearErrorLog();
        Pairs pairs = factory(c.style);
        EXPECT_EQ(timesReported(kParseCheck), c.reports) << c.style;
        EXPECT_EQ(pairs.size(), c.reports == 0 ? 1u : 0u) << c.style;
    }
}

// The ISP range of 34 has the default 44, which replaces the 50 of the style. The WDR argument
// drops id 10 and the flag set further down drops id 11, so the last call keeps just the first
// pair.
TEST_F(FactoryTest, ValuesAreThoseOfTheTrimmedStyle) {
    styletest::ispCommands({34});
    styletest::ispRange(34, 44, {});
    const char* style =
        "<style><a id=\"34\" value=\"50\"/><a id=\"10\" value=\"0\"/><a id=\"11\" value=\"0\"/></style>";
    EXPECT_EQ(factory(style, false), (Pairs{{34, 44}, {10, 0}, {11, 0}}));
    EXPECT_EQ(factory(style, true), (Pairs{{34, 44}, {11, 0}}));
    setshowBeawayFalg(true);
    EXPECT_EQ(factory(style, true), (Pairs{{34, 44}}));
}

// Five elements with ids 100 to 104 meet room for three: the first three stay, the walk's failure
// is logged with the count it reached, and the call still returns SNS_SUCCESS, which factory()
// checks.
TEST_F(FactoryTest, ListLongerThanTheArrayIsCutAndReported) {
    std::string style = "<style>";
    for (int i = 0; i < 5; ++i)
        style += "<a id=\"" + std::to_string(100 + i) + "\" value=\"" + std::to_string(i) + "\"/>";
    style += "</style>";
    EXPECT_EQ(factory(style, false, 3), (Pairs{{100, 0}, {101, 1}, {102, 2}}));
    EXPECT_EQ(timesReported(kWalkCheck), 1);
    EXPECT_THAT(errorLog(), HasSubstr("p_pnKeyValNum(3)\n"));

    testsupport::clearErrorLog();
    EXPECT_EQ(factory(style, false, 5).size(), 5u);  // exactly full is no failure
    EXPECT_EQ(timesReported(kWalkCheck), 0);
}

TEST_F(FactoryTest, FiveArgumentFormFillsAtMostTheFactoryBuffer) {
    std::string style = "<style>";
    for (int i = 0; i < 200; ++i) style += "<a id=\"" + std::to_string(i) + "\" value=\"1\"/>";
    style += "</style>";
    // One entry more than the capacity holds the marker that must survive the call.
    std::vector<KeyVal> list(ISensorController::kFactoryCapacity + 1, KeyVal{0xEEEE, 0});
    u32 count = 0;
    char* text = heapText(style);
    EXPECT_EQ(getFctData(1, text, list.data(), &count, false), SNS_SUCCESS);
    free(text);
    EXPECT_EQ(count, ISensorController::kFactoryCapacity);
    EXPECT_EQ(list[ISensorController::kFactoryCapacity].key, 0xEEEEu);
    EXPECT_EQ(timesReported(kWalkCheck), 1);
}

// The count is both input and output: starting at 1, the two pairs go to entries 1 and 2 and the
// count ends at 3.
TEST_F(FactoryTest, WalkAppendsFromTheGivenCount) {
    SensorXmlDocument doc;
    ASSERT_TRUE(doc.LoadMem("<s><a id=\"1\" value=\"2\"/><a id=\"3\" value=\"4\"/></s>", TIXML_ENCODING_UTF8));
    KeyVal list[4] = {{7, 7}, {0, 0}, {0, 0}, {0, 0}};
    u32 count = 1;
    EXPECT_EQ(style2KeyVal(doc.RootElement(), list, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(list[1].key, 1u);
    EXPECT_EQ(list[2].value, 4);
    count = 0;
    // A null element is an empty walk: it succeeds and leaves the count alone.
    EXPECT_EQ(style2KeyVal(nullptr, list, &count), 0);
    EXPECT_EQ(count, 0u);
    // With room for one entry the first pair is stored, the second does not fit, and the walk
    // returns -1 with the count at 1.
    EXPECT_EQ(style2KeyVal(doc.RootElement(), list, &count, 1), -1);
    EXPECT_EQ(count, 1u);
}

}  // namespace
