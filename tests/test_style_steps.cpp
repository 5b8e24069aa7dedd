// The trimming of the style against its steps made one by one with the tree
// helpers (a walk of the whole document each): the same document on styles
// where the steps depend on each other (options that carry a later command's
// id, nested ids, the root's own id, ids 10 and 11 inside deleted options,
// commands listed twice, options without an index).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ISensorController.h"
#include "SensorFile.h"
#include "StyleFixture.h"
#include "config/SensorXml.h"
#include "ia_ioctrl.h"

using styletest::ispCommands;
using styletest::ispRange;

namespace {

struct StepRange {
    uint32_t cmd;
    int32_t def;
    std::vector<int32_t> items;
};

// The trimming as its steps: for each listed command the style value of 49, 50
// and 1537 preferred when offered, doDnaStyle, then the removal of ids 10 and 11.
std::string bySteps(const std::string& p_strStyle, const std::vector<StepRange>& p_vecRanges, bool p_bWdr,
                    bool p_bBeaway) {
    SensorXmlDocument doc;
    doc.LoadMem(p_strStyle.c_str(), TIXML_ENCODING_UTF8);
    TiXmlElement* root = doc.RootElement();
    for (const StepRange& listed : p_vecRanges) {
        // The ISP holds one range per command: the last one given.
        StepRange r = listed;
        for (const StepRange& later : p_vecRanges)
            if (later.cmd == listed.cmd) r = later;
        ia_dynamic_params_attr_st range = {};
        range.default_val = r.def;
        range.items_cnt = static_cast<int>(r.items.size());
        for (size_t j = 0; j < r.items.size(); ++j) range.item[j] = r.items[j];
        if (r.cmd == KEY_MAX_SHUTTER || r.cmd == KEY_FIX_SHUTTER || r.cmd == KEY_AUTO_FOCUS_NEAR_LIMIT) {
            int value = 0;
            getDnaValbyCmdId(root, static_cast<int>(r.cmd), value);
            for (int32_t item : r.items) {
                if (value != 100 && item == value) {
                    range.default_val = value;
                    break;
                }
            }
        }
        doDnaStyle(root, static_cast<int>(r.cmd), &range);
    }
    for (int id : {10, 11}) {
        if ((id == 10 && !p_bWdr) || (id == 11 && !p_bBeaway)) continue;
        TiXmlElement* node = nullptr;
        getNodebyCmdId(root, id, node);
        DeleteNode(root, node);
    }
    std::string out;
    doc.getXmlString(out);
    return out;
}

class StyleStepsTest : public styletest::BeawayOffStyleTest {};

TEST_F(StyleStepsTest, OneWalkMakesTheDocumentOfTheSteps) {
    const std::string opt = "<option index=\"0\"/><option index=\"1\"/><option index=\"2\"/>";
    struct Case {
        const char* what;
        std::string style;
        std::vector<StepRange> ranges;
    } cases[] = {
        {"an option carrying a later command's id goes with its option",
         "<s><a id=\"34\" value=\"1\"><option index=\"0\"/><option index=\"5\" id=\"35\" value=\"9\">" + opt +
             "</option></a><b id=\"35\" value=\"2\">" + opt + "</b></s>",
         {{34, 0, {0}}, {35, 1, {1, 2}}}},
        {"the same option kept: the later command trims it too",
         "<s><a id=\"34\" value=\"1\"><option index=\"0\" id=\"35\">" + opt + "</option></a></s>",
         {{34, 0, {0}}, {35, 2, {2}}}},
        {"nested equal ids: the inner one is not trimmed",
         "<s><a id=\"34\"><option index=\"1\"><c id=\"34\">" + opt + "</c></option></a><d id=\"34\">" + opt +
             "</d></s>",
         {{34, 7, {1}}}},
        {"the root's own id", "<s id=\"34\" value=\"3\">" + opt + "<x id=\"34\"/></s>", {{34, 2, {0, 2}}}},
        {"a command listed twice",
         "<s><a id=\"34\">" + opt + "</a><b id=\"34\">" + opt + "</b></s>",
         {{34, 1, {0, 1}}, {36, 0, {}}, {34, 0, {1, 2}}}},
        {"an option without an index stops that command only",
         "<s><a id=\"34\"><option index=\"0\"/><bad/><option index=\"2\"/></a><b id=\"34\">" + opt +
             "</b><c id=\"35\">" + opt + "</c></s>",
         {{34, 5, {0}}, {35, 1, {1}}}},
        {"ids 10 and 11 inside a deleted option, and the last of several",
         "<s><a id=\"34\"><option index=\"3\"><t id=\"10\"/><u id=\"11\"/></option></a><t id=\"10\"/><v "
         "id=\"11\"><w id=\"11\"/></v><t id=\"10\"><t id=\"10\"/></t></s>",
         {{34, 0, {0}}}},
        {"id 10 listed as a command, then removed", "<s><a id=\"10\" value=\"4\">" + opt + "</a></s>", {{10, 1, {1}}}},
        {"the style value preferred, and read from the last element with a value",
         "<s><a id=\"49\" value=\"2\">" + opt + "</a><b id=\"49\"/><c id=\"49\" value=\"1\">" + opt +
             "</c><d id=\"50\" value=\"100\">" + opt + "</d></s>",
         {{49, 0, {0, 1, 2}}, {50, 0, {0, 1}}}},
        {"a style value changed by an earlier step of the same command",
         "<s><a id=\"1537\" value=\"2\">" + opt + "</a></s>",
         {{1537, 1, {1, 2}}, {1537, 0, {0, 1}}}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> cmds;
        for (const StepRange& r : c.ranges) {
            cmds.push_back(r.cmd);
            ispRange(r.cmd, r.def, r.items);
        }
        ispCommands(cmds);
        for (bool wdr : {false, true}) {
            for (bool beaway : {false, true}) {
                setshowBeawayFalg(beaway);
                std::string out;
                getDnaStyle(1, c.style.c_str(), out, wdr);
                EXPECT_EQ(bySteps(c.style, c.ranges, wdr, beaway), out)
                    << c.what << (wdr ? ", WDR" : "") << (beaway ? ", beaway" : "");
            }
        }
        setshowBeawayFalg(false);
    }
}

}  // namespace
