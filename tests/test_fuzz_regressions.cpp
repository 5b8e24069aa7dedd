// Regression tests for faults found by the fuzz targets (fuzz/); each case names
// the input that found it. The matching inputs are kept in fuzz/corpus/.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClientFixture.h"
#include "Console.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorFile.h"
#include "SysConfig.h"
#include "config/SensorXml.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using FuzzRegressionTest = clienttest::ClientStoreTest;

// The ISP answers a read of these commands with a record, not one value: the
// day/night thresholds and times, the sensor check, the command list and the
// version text.
const std::vector<uint32_t> kRecordCommands = {145, 146, 154, 149, 150, 151, 152, 2816, 4112, 2496};

// fuzz_id_list, "(152...,1536,34)": a key that the current scheme does not hold
// is read from the ISP; for a record command the answer must not run past the
// caller's value.
TEST_F(FuzzRegressionTest, UncachedReadOfARecordCommandWritesOnlyTheValue) {
    host::ispSetCommandList(0, {49, 50});
    host::ispSetVersionText(0, "V1.0-long-version-text-of-the-simulated-camera");
    for (uint32_t cmd : kRecordCommands) {
        if (cmd != 4112 && cmd != 2496) host::ispSetValue(0, cmd, 7);
        // The value sits in front of guard words that a longer write would change.
        std::vector<int32_t> words(80, 0x5A5A5A5A);
        words[0] = -1;
        ASSERT_TRUE(c().getParameter(static_cast<int>(cmd), words[0])) << "cmd " << cmd;
        for (size_t i = 1; i < words.size(); ++i) ASSERT_EQ(words[i], 0x5A5A5A5A) << "cmd " << cmd << " word " << i;
        if (cmd == 4112) {
            EXPECT_EQ(words[0], 2) << "the first word of the command list is its count";
        } else if (cmd != 2496 && cmd != 2816) {
            EXPECT_EQ(words[0], 7) << "cmd " << cmd;
        }
    }
}

// The same reads through an id list: each id gives one pair with the first word.
TEST_F(FuzzRegressionTest, IdListWithRecordCommandsGivesTheirFirstWords) {
    host::ispSetValue(0, 152, 9);
    host::ispSetValue(0, 145, 11);
    std::string out;
    ASSERT_TRUE(c().getParameters("(152,145,34)", out));
    EXPECT_EQ(out, "(152,9)(145,11)(34,50)");
}

// fuzz_merge_style and fuzz_dna_style, a style cut after the first byte of a
// multi-byte UTF-8 character ("...x\xef"): the XML parser steps over the text's
// terminating zero and goes on parsing whatever memory follows it. Here the bytes
// after the zero are markup of the same block, so a parse past the end shows as
// an element that is not in the text.
const char kCutStyle[] =
    "<style><tab key=\"a\"><item id=\"34\" value=\"1\"/>x\xef\0A<item id=\"77\" value=\"5\"/>"
    "<tab key=\"ghost\"/></tab></style>";

using CutTextTest = testsupport::DeviceRootTest;

// A heap block holding kCutStyle with the bytes after its terminator, as the merge takes it.
char* cutStyleBlock() {
    char* block = static_cast<char*>(malloc(sizeof kCutStyle));
    memcpy(block, kCutStyle, sizeof kCutStyle);
    return block;
}

TEST_F(CutTextTest, MergeParsesNothingBeyondTheStyleText) {
    ModuleConfig config = {};
    strcpy(config.szDetail, "(a=1)");
    char diversity[] = "<e a=\"1\"><Delete tab_key=\"none\"/></e>";
    char* style = cutStyleBlock();
    EXPECT_EQ(SNS_SUCCESS, mergeStyle(&config, &style, diversity));
    ASSERT_NE(nullptr, style);
    EXPECT_EQ(nullptr, strstr(style, "ghost")) << style;
    EXPECT_EQ(nullptr, strstr(style, "77")) << style;
    free(style);
}

TEST_F(CutTextTest, TrimmedStyleAndFactoryListHoldNothingBeyondTheText) {
    std::string trimmed;
    EXPECT_EQ(SNS_SUCCESS, getDnaStyle(1, kCutStyle, trimmed, false));
    EXPECT_THAT(trimmed, Not(HasSubstr("ghost")));

    char* style = cutStyleBlock();
    std::vector<KeyVal> factory(ISensorController::kFactoryCapacity);
    u32 count = 0;
    EXPECT_EQ(SNS_SUCCESS, getFctData(1, style, factory.data(), &count, false));
    free(style);
    ASSERT_LE(count, ISensorController::kFactoryCapacity);
    for (u32 i = 0; i < count; ++i) EXPECT_NE(77u, factory[i].key) << "entry " << i;
}

// A style cut inside its last character (an interrupted update) parses as far as
// its last whole character: the cut bytes are dropped, nothing is added, so no
// zero character ("&#x00;", not allowed in XML) reaches the merged text, the
// merge file or the page style; a whole character at the end stays.
TEST_F(CutTextTest, CharacterCutAtTheEndIsDroppedWithoutAddingCharacters) {
    const char kMergeFile[] = "/tmp/merge_style.xml";
    struct Case {
        const char* what;
        std::string tail;  // the bytes after "caf" at the end of the text
        std::string kept;  // what of them the documents keep
    } cases[] = {
        {"first of two bytes", "\xc3", ""},
        {"first of three bytes", "\xe2", ""},
        {"two of three bytes", "\xe2\x82", ""},
        {"first of four bytes", "\xf0", ""},
        {"three of four bytes", "\xf0\x9f\x98", ""},
        {"whole two-byte character", "\xc3\xa9", "\xc3\xa9"},
        {"whole four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"whole character, then a cut one", "\xc3\xa9\xe2\x82", "\xc3\xa9"},
    };
    ModuleConfig config = {};
    strcpy(config.szDetail, "(a=1)");
    char diversity[] = "<e a=\"1\"><Delete tab_key=\"none\"/></e>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "<style><tab key=\"a\"><item id=\"34\" value=\"1\"/>caf" + c.tail;
        const std::string expected = "caf" + c.kept + "\n";  // the text node as printed, on its own line
        char* style = static_cast<char*>(malloc(text.size() + 1));
        memcpy(style, text.c_str(), text.size() + 1);
        EXPECT_EQ(SNS_SUCCESS, mergeStyle(&config, &style, diversity));
        ASSERT_NE(nullptr, style);
        const std::string merged(style);
        free(style);
        EXPECT_THAT(merged, Not(HasSubstr("&#x")));
        EXPECT_THAT(merged, HasSubstr(expected));
        EXPECT_EQ(merged, testsupport::readDeviceFile(kMergeFile));

        std::string page;
        EXPECT_EQ(SNS_SUCCESS, getDnaStyle(1, merged.c_str(), page, false));
        EXPECT_THAT(page, Not(HasSubstr("&#x")));
        EXPECT_THAT(page, HasSubstr(expected));
    }
}

// fuzz_dna_style, "<><?xmlencoding="><!--"><y" (regression_declaration_depth):
// the parser reads the quoted values of a declaration whole, so a ">" or "<!--"
// in one hides nothing. The depth scan read on after that ">" into a comment
// and counted none of the elements behind it, so a deeper style than the bound
// was parsed (the fuzz target's factory list then disagreed with its trimmed
// style; deep enough, the parser's recursion overflows the stack).
TEST_F(CutTextTest, DeclarationValuesHideNoElementsFromTheDepthBound) {
    EXPECT_EQ(xmlNestingDepth("<><?xmlencoding=\"><!--\"><y", 1000), 1);
    std::string deep = "<?xml version=\"1.0\" encoding=\"><!--\"?>";
    for (int i = 0; i < 300000; ++i) deep += "<a>";
    SensorXmlDocument doc;
    EXPECT_FALSE(doc.LoadMem(deep.c_str(), TIXML_ENCODING_UTF8));
    EXPECT_EQ(nullptr, doc.RootElement());
}

}  // namespace
