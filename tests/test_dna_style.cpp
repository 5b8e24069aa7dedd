// Capability-trimmed style: defaults and options from the ISP's ranges, the style-value rule of
// 49/50/1537, ids 10 and 11, failed queries, the tree helpers and the XML nesting bound.
#include <gtest/gtest.h>

#include <string>

#include "Console.h"
#include "ISensorController.h"
#include "SensorFile.h"
#include "StyleFixture.h"
#include "config/SensorXml.h"

using ::testing::HasSubstr;
using ::testing::Not;

using styletest::BeawayOffStyleTest;
using styletest::ispCommands;
using styletest::ispRange;
using styletest::manyAttributes;
using styletest::XmlView;
using testsupport::errorLog;
using testsupport::timesReported;

namespace {

const char kLoadCheck[] = "objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8)";
const char kDoDnaCheck[] =
    "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), dnaCmdList.cmd_list[i], &dnaParamList)";

// A style with one setting element of the id and value, with options 0..3.
std::string settingStyle(int p_nId, int p_nValue) {
    return "<style><tab key=\"t\"><item id=\"" + std::to_string(p_nId) + "\" value=\"" + std::to_string(p_nValue) +
           "\"><option index=\"0\"/><option index=\"1\"/><option index=\"2\"/><option "
           "index=\"3\"/></item></tab></style>";
}

class DnaStyleTest : public BeawayOffStyleTest {
protected:
    static std::string trim(const std::string& p_strStyle, bool p_bWdr = false, int p_nChannel = 1) {
        std::string out;
        EXPECT_EQ(getDnaStyle(p_nChannel, p_strStyle.c_str(), out, p_bWdr), SNS_SUCCESS);
        return out;
    }
    // The style printed by the XML library without any edit.
    static std::string printed(const std::string& p_strStyle) {
        SensorXmlDocument doc;
        doc.LoadMem(p_strStyle.c_str(), TIXML_ENCODING_UTF8);
        std::string out;
        doc.getXmlString(out);
        return out;
    }
};

TEST_F(DnaStyleTest, DefaultAndOfferedOptionsComeFromTheRange) {
    struct Case {
        const char* name;
        std::vector<int32_t> items;
        const char* options;
    } cases[] = {
        {"option 3 not offered", {0, 1, 2}, "0,1,2"},
        {"nothing offered", {}, ""},
        {"items in any order", {3, 0}, "0,3"},
    };
    for (const Case& c : cases) {
        ispCommands({34});
        ispRange(34, 1, c.items);
        XmlView view(trim(settingStyle(34, 50)));
        EXPECT_EQ(view.value(34), "1") << c.name;
        EXPECT_EQ(view.options(34), c.options) << c.name;
    }
    EXPECT_FALSE(anyCheckReported()) << errorLog();

    testsupport::setDebugSign("6\n");
    ispRange(34, 1, {0, 1, 2});
    takeConsole();
    trim(settingStyle(34, 50));
    std::string console = takeConsole();
    EXPECT_THAT(console, HasSubstr("dnaCmdList.cmd_cnt(1)\n"));
    EXPECT_THAT(console, HasSubstr("dnaCmdList.cmd_list[0] = cmd(34)\n"));
    EXPECT_THAT(console, HasSubstr("_________________cmd(34) default(1)__________________\n"));
    EXPECT_THAT(console, HasSubstr("_________________delete comboitem(3)__________________\n"));
    EXPECT_THAT(console, Not(HasSubstr("delete comboitem(2)")));
}

TEST_F(DnaStyleTest, StyleValueOfShutterAndFocusLimitWinsWhenOffered) {
    struct Case {
        uint32_t cmd;
        int styleValue;
        const char* value;
        const char* console;  // the lines on standard output
    } cases[] = {
        {49, 3, "3",
         "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(3)\n dnaParamList.item[0] = 1 nVal = 3 \n"
         " dnaParamList.item[1] = 3 nVal = 3 \n"},
        {49, 4, "1",
         "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(3)\n dnaParamList.item[0] = 1 nVal = 4 \n"
         " dnaParamList.item[1] = 3 nVal = 4 \n dnaParamList.item[2] = 5 nVal = 4 \n"},
        {49, 100, "1", ""},
        {50, 5, "5",
         "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(3)\n dnaParamList.item[0] = 1 nVal = 5 \n"
         " dnaParamList.item[1] = 3 nVal = 5 \n dnaParamList.item[2] = 5 nVal = 5 \n"},
        {1537, 100, "1", ""},
        {34, 3, "1", ""},  // any other command: the ISP's default
    };
    for (const Case& c : cases) {
        ispCommands({c.cmd});
        ispRange(c.cmd, 1, {1, 3, 5});
        takeConsole();
        XmlView view(trim(settingStyle(static_cast<int>(c.cmd), c.styleValue)));
        EXPECT_EQ(takeConsole(), c.console) << c.cmd << " " << c.styleValue;
        EXPECT_EQ(view.value(static_cast<int>(c.cmd)), c.value) << c.cmd << " " << c.styleValue;
        EXPECT_EQ(view.options(static_cast<int>(c.cmd)), "1,3") << c.cmd << " " << c.styleValue;
    }
}

TEST_F(DnaStyleTest, ShutterAbsentFromTheStyleChangesNothing) {
    ispCommands({49});
    ispRange(49, 4, {0, 2});
    std::string style = settingStyle(34, 50);
    takeConsole();
    EXPECT_EQ(trim(style), printed(style));
    EXPECT_EQ(takeConsole(),
              "dnaCmdList.cmd_list[0] = dnaParamList.items_cnt(2)\n dnaParamList.item[0] = 0 nVal = 0 \n");
}

TEST_F(DnaStyleTest, OptionWithoutIndexStopsThatCommandOnly) {
    ispCommands({34, 2337});
    ispRange(34, 7, {1});
    ispRange(2337, 9, {});
    std::string style =
        "<style><item id=\"34\" value=\"50\"><option index=\"0\"/><option name=\"x\"/><option index=\"2\"/></item>"
        "<item id=\"34\" value=\"50\"><option index=\"0\"/></item>"
        "<item id=\"2337\" value=\"50\"><option index=\"0\"/></item></style>";
    XmlView view(trim(style));
    auto first = view.byId(34);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_STREQ(first[0]->Attribute("value"), "7");
    EXPECT_EQ(XmlView::childIndices(first[0]), "-,2");  // option 0 deleted, the rest left
    EXPECT_STREQ(first[1]->Attribute("value"), "50");   // the walk stopped before it
    EXPECT_EQ(XmlView::childIndices(first[1]), "0");
    EXPECT_EQ(view.value(2337), "9");  // the next command is trimmed
    EXPECT_EQ(view.options(2337), "");
    EXPECT_EQ(timesReported(kDoDnaCheck), 1);
}

TEST_F(DnaStyleTest, EveryElementWithTheIdIsTrimmedAtAnyDepth) {
    ispCommands({34});
    ispRange(34, 2, {2});
    std::string style =
        "<style><tab><item id=\"34\" value=\"5\"><option index=\"1\"/><option index=\"2\"/></item></tab>"
        "<tab><group><item id=\"34\" value=\"6\"><option index=\"1\"/></item></group></tab></style>";
    XmlView view(trim(style));
    auto nodes = view.byId(34);
    ASSERT_EQ(nodes.size(), 2u);
    for (auto node : nodes) EXPECT_STREQ(node->Attribute("value"), "2");
    EXPECT_EQ(XmlView::childIndices(nodes[0]), "2");
    EXPECT_EQ(XmlView::childIndices(nodes[1]), "");
}

TEST_F(DnaStyleTest, ChildrenOfAHandledElementAreNotSearched) {
    // The outer element carries id 34; so does one of its option children.
    const char style[] =
        "<style><item id=\"34\" value=\"5\"><option index=\"2\" id=\"34\" value=\"9\"><sub index=\"3\"/>"
        "</option></item></style>";
    ispCommands({34});
    ispRange(34, 2, {2});
    XmlView view(trim(style));
    auto nodes = view.byId(34);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0]->Attribute("value"), "2");
    EXPECT_STREQ(nodes[1]->Attribute("value"), "9") << "the inner element is not trimmed";
    EXPECT_EQ(XmlView::childIndices(nodes[1]), "3");

    SensorXmlDocument doc;
    ASSERT_TRUE(doc.LoadMem(style, TIXML_ENCODING_UTF8));
    TiXmlElement* root = doc.RootElement();
    int value = 0;
    getDnaValbyCmdId(root, 34, value);
    EXPECT_EQ(value, 5);
    TiXmlElement* node = nullptr;
    getNodebyCmdId(root, 34, node);
    EXPECT_EQ(node, root->FirstChildElement());
}

TEST_F(DnaStyleTest, PlaceholderElementsFollowTheTwoFlags) {
    const std::string style =
        "<style><tab key=\"wdr\"><item id=\"10\" value=\"0\"/></tab><tab key=\"image\"><item id=\"11\" value=\"0\"/>"
        "</tab></style>";
    struct Case {
        bool wdr;
        bool beaway;
        size_t id10;
        size_t id11;
    } cases[] = {{false, false, 1, 1}, {true, false, 0, 1}, {false, true, 1, 0}, {true, true, 0, 0}};
    for (const Case& c : cases) {
        setshowBeawayFalg(c.beaway);
        XmlView view(trim(style, c.wdr));
        EXPECT_EQ(view.byId(10).size(), c.id10) << c.wdr << c.beaway;
        EXPECT_EQ(view.byId(11).size(), c.id11) << c.wdr << c.beaway;
    }
    // The root element itself is never removed.
    XmlView root(trim("<item id=\"10\" value=\"0\"/>", true));
    EXPECT_EQ(root.byId(10).size(), 1u);
}

TEST_F(DnaStyleTest, NoListedCommandLeavesTheStyleAsPrinted) {
    std::string style = settingStyle(34, 50);
    EXPECT_EQ(trim(style), printed(style));
    EXPECT_FALSE(anyCheckReported()) << errorLog();
}

TEST_F(DnaStyleTest, FailedQueriesAreReportedAndSkipped) {
    // The list query fails: nothing is trimmed.
    ispCommands({34});
    ispRange(34, 1, {1});
    host::ispInjectFailure(0, 4112, 1, -5);
    std::string style = settingStyle(34, 50);
    EXPECT_EQ(trim(style), printed(style));
    EXPECT_EQ(
        timesReported("SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
                      "(void*)(&dnaCmdList))"),
        1);
    host::ispClearFailures();

    // A range query fails: that command keeps its elements, the next one is trimmed
    // (not with the previous command's range).
    ispCommands({2337, 34, 2353});
    ispRange(2337, 3, {3});
    ispRange(2353, 8, {2});  // 34 has a range, but its query fails
    host::ispInjectFailure(0, 34, 2, -7);
    std::string three = "<style>" + settingStyle(2337, 50) + settingStyle(34, 50) + settingStyle(2353, 50) + "</style>";
    XmlView view(trim(three));
    EXPECT_EQ(view.value(34), "50");
    EXPECT_EQ(view.options(34), "0,1,2,3");
    EXPECT_EQ(view.value(2337), "3");
    EXPECT_EQ(view.value(2353), "8");
    EXPECT_EQ(view.options(2353), "2");
    EXPECT_EQ(timesReported("SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], "
                            "IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList))"),
              1);
}

TEST_F(DnaStyleTest, QueriesGoToTheCamerasIspChannel) {
    ispCommands({34}, 1);
    ispRange(34, 4, {4}, 1);
    EXPECT_EQ(XmlView(trim(settingStyle(34, 50), false, 2)).value(34), "4");
    auto calls = host::ispCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].cmd, 4112u);
    EXPECT_EQ(calls[1].cmd, 34u);
    EXPECT_EQ(calls[1].option, 2);
    for (const auto& call : calls) EXPECT_EQ(call.channel, 1);
}

TEST_F(DnaStyleTest, BadStyleTextsAreReportedAndGiveAnEmptyDocument) {
    ispCommands({34});
    ispRange(34, 1, {1});
    // Also deep texts whose end tags the parser reads as text: inside a
    // character reference or a UTF-8 character.
    auto repeated = [](const char* p_szLevel) {
        std::string strText;
        for (int i = 0; i < 300000; ++i) strText += p_szLevel;
        return strText;
    };
    const std::string cases[] = {"",
                                 "<style><tab>",
                                 "not xml <",
                                 styletest::nested(kMaxXmlDepth + 1),
                                 manyAttributes(kMaxXmlAttributes + 1),
                                 styletest::nested(300000),
                                 repeated("<a>&#</a>#1;"),
                                 repeated("<a>&#x</a>x1;"),
                                 repeated("<a>\xC3</a>")};
    for (const std::string& style : cases) {
        testsupport::clearErrorLog();
        EXPECT_LT(trim(style).size(), 100u) << style.substr(0, 40);
        EXPECT_EQ(timesReported(kLoadCheck), 1) << style.substr(0, 40);
    }
    std::string out = "kept?";
    EXPECT_EQ(getDnaStyle(1, nullptr, out, true), SNS_SUCCESS);
    EXPECT_EQ(out, "");
    // The deepest accepted nesting and the most attributes still parse.
    testsupport::clearErrorLog();
    EXPECT_EQ(trim(styletest::nested(kMaxXmlDepth)), printed(styletest::nested(kMaxXmlDepth)));
    EXPECT_THAT(trim(manyAttributes(kMaxXmlAttributes)),
                HasSubstr(" a" + std::to_string(kMaxXmlAttributes - 1) + "=\""));
    EXPECT_EQ(timesReported(kLoadCheck), 0);
}

TEST_F(DnaStyleTest, TreeHelpers) {
    SensorXmlDocument doc;
    ASSERT_TRUE(
        doc.LoadMem("<style><a id=\"112\" value=\"1\"/><b><a id=\"112\" value=\"2\"/><a id=\"112\"/></b>"
                    "<c id=\"128\"/><d id=\"34\" value=\"x\"/></style>",
                    TIXML_ENCODING_UTF8));
    TiXmlElement* root = doc.RootElement();

    int value = -9;
    EXPECT_EQ(getDnaValbyCmdId(root, 112, value), 0);
    EXPECT_EQ(value, 2);  // the last element with a value
    value = -9;
    getDnaValbyCmdId(root, 77, value);
    EXPECT_EQ(value, -9);
    getDnaValbyCmdId(root, 34, value);
    EXPECT_EQ(value, 0);

    TiXmlElement* node = nullptr;
    EXPECT_EQ(getNodebyCmdId(root, 112, node), 0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Attribute("value"), nullptr);  // the last match
    TiXmlElement* none = root;
    getNodebyCmdId(root, 77, none);
    EXPECT_EQ(none, root);

    EXPECT_EQ(ModifyNodebyCmdId(root, 112), 0);
    EXPECT_EQ(ModifyNodebyCmdId(root, 128), 0);
    EXPECT_EQ(ModifyNodebyCmdId(root, 34), 0);
    XmlView view([&] {
        std::string s;
        doc.getXmlString(s);
        return s;
    }());
    for (auto n : view.byId(112)) EXPECT_STREQ(n->Attribute("enable_list"), "128");
    EXPECT_STREQ(view.byId(128)[0]->Attribute("enable_list"), "112");
    EXPECT_EQ(view.byId(34)[0]->Attribute("enable_list"), nullptr);

    EXPECT_EQ(DeleteNode(nullptr, node), -1);
    EXPECT_EQ(DeleteNode(root, nullptr), -1);
    EXPECT_EQ(DeleteNode(root, root), 0);  // the root stays
    EXPECT_EQ(doc.RootElement(), root);
    EXPECT_EQ(DeleteNode(root, node), 0);
    TiXmlElement* after = nullptr;
    getNodebyCmdId(root, 112, after);
    EXPECT_STREQ(after->Attribute("value"), "2");
}

// Depth of the element tree that TinyXML itself builds from a text (an element
// that fails to parse stays in the tree, so this is the deepest level its parse reached).
int parsedDepth(const TiXmlNode* p_pNode) {
    int nDeepest = 0;
    for (const TiXmlNode* pChild = p_pNode->FirstChild(); pChild != nullptr; pChild = pChild->NextSibling()) {
        const int nDepth = parsedDepth(pChild);
        if (nDepth > nDeepest) nDeepest = nDepth;
    }
    return nDeepest + (p_pNode->ToElement() != nullptr ? 1 : 0);
}

int parsedDepth(const std::string& p_strText, TiXmlEncoding p_eEncoding, bool* p_pbParsed = nullptr) {
    TiXmlDocument doc;
    doc.Parse(p_strText.c_str(), nullptr, p_eEncoding);
    if (p_pbParsed != nullptr) *p_pbParsed = !doc.Error();
    return parsedDepth(&doc);
}

// The most attributes on one element of a parsed tree.
int parsedAttributes(const TiXmlNode* p_pNode) {
    int nMost = 0;
    if (const TiXmlElement* pElement = p_pNode->ToElement()) {
        for (const TiXmlAttribute* pAttribute = pElement->FirstAttribute(); pAttribute != nullptr;
             pAttribute = pAttribute->Next())
            ++nMost;
    }
    for (const TiXmlNode* pChild = p_pNode->FirstChild(); pChild != nullptr; pChild = pChild->NextSibling()) {
        const int nChild = parsedAttributes(pChild);
        if (nChild > nMost) nMost = nChild;
    }
    return nMost;
}

int parsedAttributes(const std::string& p_strText, TiXmlEncoding p_eEncoding) {
    TiXmlDocument doc;
    doc.Parse(p_strText.c_str(), nullptr, p_eEncoding);
    return parsedAttributes(&doc);
}

// Attributes are counted per start tag by their "=" outside quoted values; the
// "=" of texts, comments, declarations and quoted values are not attributes.
TEST(XmlDepthTest, CountsTheMostAttributesOnOneElement) {
    struct Case {
        const char* text;
        int attributes;
    } cases[] = {
        {"<a/>", 0},
        {"<a x=\"1\" y='2'/>", 2},
        {"<a x = \"1\"><b c=\"1\" d=\"2\" e=\"3\"/><f g=\"1\"/></a>", 3},
        {"<a x=\"p=q\" y='r=s' z=3/>", 3},
        {"<a>x=y<!-- b=c d=e --><![CDATA[f=g]]></a>", 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", 0},
        {"<a x=\"1\" y=\"2\"", 2},  // an unfinished tag counts too
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlShape(c.text, 1000, 1000).nAttributes, c.attributes) << c.text;
        EXPECT_EQ(xmlShape(c.text, 1000, 1000).nDepth, xmlNestingDepth(c.text, 1000)) << c.text;
    }
    // Counting stops past the limit; the bound of LoadMem is kMaxXmlAttributes.
    EXPECT_EQ(xmlShape(manyAttributes(10000).c_str(), 1000, 5).nAttributes, 6);
    SensorXmlDocument doc;
    EXPECT_TRUE(doc.LoadMem(manyAttributes(kMaxXmlAttributes).c_str(), TIXML_ENCODING_UTF8));
    EXPECT_FALSE(doc.LoadMem(manyAttributes(kMaxXmlAttributes + 1).c_str(), TIXML_ENCODING_UTF8));
    EXPECT_EQ(doc.RootElement(), nullptr) << "nothing of a refused text is parsed";
}

TEST(XmlDepthTest, CountsElementsTheWayTheParserNestsThem) {
    struct Case {
        const char* text;
        int depth;
    } cases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a><b/><c></c></a>", 2},
        {"<a x=\"/\"><b y='>'><c/></b></a>", 3},
        {"<a><!-- <b><c><d> --><![CDATA[<b><c>]]></a>", 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE x><a><b>text</b></a>", 2},
        {"<a><b><c>", 3},  // unfinished tags still count
        {"<a>< b><1>", 1},
        {"</a></a><a><a/></a>", 2},
        {"\xEF\xBB\xBF <a><b/></a>", 2},  // byte order mark before the root
        {"<a><!---><b/>--><c/></a>", 2},  // a comment ends at a "-->" after its opening
        // The parser reads a character by the bytes its first byte announces and
        // a reference "&#...;" up to its ";": what they cover is text, not markup.
        {"<a>\xC3<b \"<c><d><e/></d></c></a>", 4},
        {"<a>&#</a>#1;<b><c/></b></a>", 3},
        {"<a>&#x</a>x1;<b><c/></b></a>", 3},
        {"<a b=\"\xE0\"x\"><c/></a>", 2},
        {"<a b=\"&#\"x#1;\"><c/></a>", 2},
        // A declaration ends at the first ">" outside the quoted values of its
        // version, encoding and standalone attributes; other quotes are plain.
        {"<a><?xml version=\"></a>\"?><b><c/></b></a>", 3},
        {"<a><?xml x=\"?><b><c/></b></a>", 3},
        // Text outside the elements ends the parse.
        {"x<a><b/></a>", 0},
        {"<a/>x<b><c/></b>", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xmlNestingDepth(c.text, 1000), c.depth) << c.text;
        EXPECT_EQ(parsedDepth(c.text, TIXML_ENCODING_UTF8), c.depth) << c.text;
    }
    EXPECT_EQ(xmlNestingDepth(styletest::nested(100000).c_str(), 10), 11);
}

TEST(XmlDepthTest, CountsByTheEncodingThatTheTextIsParsedWith) {
    // In legacy text a byte of 128 or more is a character of its own.
    const std::string strText = "<a>\xC3<b><c/></b></a>";
    EXPECT_EQ(xmlNestingDepth(strText.c_str(), 1000, TIXML_ENCODING_LEGACY), 3);
    EXPECT_EQ(parsedDepth(strText, TIXML_ENCODING_LEGACY), 3);
    EXPECT_EQ(xmlNestingDepth(strText.c_str(), 1000, TIXML_ENCODING_UTF8), 2);
    EXPECT_EQ(parsedDepth(strText, TIXML_ENCODING_UTF8), 2);
    // Unknown: legacy, unless the text starts with the byte order mark or a
    // declaration outside the elements names UTF-8 (then the higher count).
    EXPECT_EQ(xmlNestingDepth(strText.c_str(), 1000, TIXML_ENCODING_UNKNOWN), 3);
    EXPECT_EQ(xmlNestingDepth(("\xEF\xBB\xBF" + strText).c_str(), 1000, TIXML_ENCODING_UNKNOWN), 2);
    const std::string strDeclared = "<?xml version=\"1.0\"?><r>\xC3<a \"<b><c><d/></c></b></r>";
    EXPECT_EQ(parsedDepth(strDeclared, TIXML_ENCODING_UNKNOWN), 4);
    EXPECT_EQ(xmlNestingDepth(strDeclared.c_str(), 1000, TIXML_ENCODING_UNKNOWN), 4);
    EXPECT_EQ(xmlNestingDepth(strDeclared.c_str(), 1000, TIXML_ENCODING_LEGACY), 2);
}

// Texts cut from markup pieces that the parser and a simple scan read
// differently: whatever the pieces, the scan never counts below the depth the
// parser's tree reaches, in every encoding and white-space mode.
TEST(XmlDepthTest, NeverCountsBelowTheParser) {
    const char* const kPieces[] = {
        "<a>",
        "<b x='1'>",
        "</a>",
        "</b>",
        "<c/>",
        "<d y=\"",
        "\"",
        "'",
        ">",
        "/>",
        "<",
        "</",
        "<!--",
        "-->",
        "--",
        "<![CDATA[",
        "]]>",
        "]]",
        "<?xml",
        " version=\"",
        " encoding='",
        " standalone=",
        "?>",
        "<!DOCTYPE",
        "&#",
        "&#x",
        "&#X",
        "#1;",
        "x2;",
        "f;",
        ";",
        "&amp;",
        "\xC3",
        "\xE0",
        "\xF0",
        "\xEF\xBB\xBF",
        "\xEF\xBF\xBE",
        "<?XML",
        "<_e",
        "<1",
        " ",
        "\t",
        "\n",
        "t",
        "=",
        "/",
    };
    const size_t nPieces = sizeof(kPieces) / sizeof(kPieces[0]);
    const TiXmlEncoding kEncodings[] = {TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY, TIXML_ENCODING_UNKNOWN};
    uint32_t nSeed = 12345;
    auto next = [&nSeed](uint32_t p_nBound) {
        nSeed = nSeed * 1103515245u + 12345u;
        return (nSeed >> 8) % p_nBound;
    };
    for (int nCondense = 0; nCondense < 2; ++nCondense) {
        TiXmlBase::SetCondenseWhiteSpace(nCondense == 0);
        for (int i = 0; i < 20000; ++i) {
            std::string strText;
            for (uint32_t n = 1 + next(40); n > 0; --n) strText += kPieces[next(nPieces)];
            // No character cut at the end: the parser would read past the text (see LoadMem).
            strText += "   ";
            for (TiXmlEncoding eEncoding : kEncodings) {
                bool bParsed = false;
                const int nParsed = parsedDepth(strText, eEncoding, &bParsed);
                const int nScanned = xmlNestingDepth(strText.c_str(), 1000, eEncoding);
                ASSERT_GE(nScanned, nParsed)
                    << "encoding " << eEncoding << " condense " << (nCondense == 0) << ": " << strText;
                ASSERT_GE(xmlShape(strText.c_str(), 1000, 1000, eEncoding).nAttributes,
                          parsedAttributes(strText, eEncoding))
                    << "encoding " << eEncoding << ": " << strText;
                // A text that parses without error is counted exactly (with an
                // unknown encoding the scan takes the higher of both readings).
                if (bParsed && eEncoding != TIXML_ENCODING_UNKNOWN) {
                    ASSERT_EQ(nScanned, nParsed) << "encoding " << eEncoding << ": " << strText;
                }
            }
        }
    }
    TiXmlBase::SetCondenseWhiteSpace(true);
}

}  // namespace
