// Key-command map: every row's key, ISP command, handler and names; lookups and their bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Console.h"
#include "ISensorControllerTestAccess.h"
#include "KeyHandlers.h"
#include "ParamCoreFixture.h"

using ::testing::HasSubstr;

namespace {

using paramcore::ParamCoreTest;

// Checks the built key-command table row by row against a literal list, then tests the lookup that
// searches a table by key. The fixture supplies the controller as ctrl, and the tests build or
// release its table through ISensorControllerTestAccess. Order matters: a lookup searches as many
// rows as getKeyCmdNum reports, which is 150 before the build and 138 after it. A lookup returns
// the row index and copies that row into the caller's record, or returns -1 and leaves the record
// alone. The later tests pass in altered copies of the table, to show that the answer comes from
// the map given and not from the controller's own.
struct ExpectedRow {
    // Index into the built map and also the value the lookup must return for this key, so
    // inserting a row in the middle shifts every later entry.
    int row;
    uint32_t key;
    // Can differ from the key: row 13 has key 83 and command 85, while command 83 belongs to row
    // 14, whose key is 17. It is 0 in the rows without a handler.
    uint32_t ia_cmd;
    // Bare method name; the row test adds the class prefix to get the expected func_name text.
    const char* handler;  // "" for rows without a handler
    const char* key_name;
};

// clang-format off
const ExpectedRow kExpectedRows[] = {
    {0,   34,   34,   "doIaCmd",            "KEY_BRIGHTNESS"},
    {1,   2337, 2337, "doIaCmd",            "KEY_SATURATION"},
    {2,   2353, 2353, "doIaCmd",            "KEY_CONTRAST"},
    {3,   2321, 2321, "doIaCmd",            "KEY_SHARPNESS"},
    {4,   96,   96,   "doIaCmd",            "KEY_METER_AREA"},
    {5,   16,   16,   "doIaCmd",            "KEY_EXPOSE_MODE"},
    {6,   49,   49,   "doIaCmd",            "KEY_MAX_SHUTTER"},
    {7,   50,   50,   "doIaCmd",            "KEY_FIX_SHUTTER"},
    {8,   65,   65,   "doIaCmd",            "KEY_MAX_GAIN"},
    {9,   66,   66,   "doIaCmd",            "KEY_FIX_GAIN"},
    {10,  80,   80,   "doIaCmd",            "KEY_IRIS_SWITCH"},
    {11,  81,   81,   "doIaCmd",            "KEY_IRIS_SPEED"},
    {12,  82,   82,   "doIaCmd",            "KEY_IRIS_POSITION"},
    {13,  83,   85,   "doIaCmd",            "KEY_IRIS_SIZE"},
    {14,  17,   83,   "doIaCmd_User",       "KEY_IRIS_UP"},
    {15,  18,   84,   "doIaCmd_User",       "KEY_IRIS_DOWN"},
    {16,  768,  768,  "doIaCmd",            "KEY_WB_MODE"},
    {17,  770,  770,  "doIaCmd",            "KEY_R_GAIN"},
    {18,  771,  771,  "doIaCmd",            "KEY_B_GAIN"},
    {19,  144,  144,  "doIaCmd",            "KEY_DN_MODE"},
    {20,  147,  147,  "doIaCmd",            "KEY_DELAY"},
    {21,  160,  160,  "doIaCmd",            "KEY_IR_SWITCH"},
    {22,  161,  161,  "doIaCmd",            "KEY_IR_MODE"},
    {23,  162,  162,  "doIaCmd",            "KEY_IR_AUTO_STRG_NEAR"},
    {24,  163,  163,  "doIaCmd",            "KEY_IR_MANUAL_STRG_NEAR"},
    {25,  164,  164,  "doIaCmd",            "KEY_IR_AUTO_STRG_MEDIUM"},
    {26,  165,  165,  "doIaCmd",            "KEY_IR_MANUAL_STRG_MEDIUM"},
    {27,  166,  166,  "doIaCmd",            "KEY_IR_AUTO_STRG_FAR"},
    {28,  167,  167,  "doIaCmd",            "KEY_IR_MANUAL_STRG_FAR"},
    {29,  170,  168,  "doIaCmd",            "KEY_WHITE_SWITCH"},
    {30,  171,  169,  "doIaCmd",            "KEY_WHITE_MODE"},
    {31,  172,  170,  "doIaCmd",            "KEY_WHITE_MANUAL_STRG"},
    {32,  173,  171,  "doIaCmd",            "KEY_WHITE_MANUAL_STRG_MEDIUM"},
    {33,  174,  172,  "doIaCmd",            "KEY_WHITE_MANUAL_STRG_FAR"},
    {34,  2304, 2304, "doIaCmd",            "KEY_2D_NR_SWITCH"},
    {35,  2305, 2305, "doIaCmd",            "KEY_2D_NR_MODE"},
    {36,  2306, 2306, "doIaCmd",            "KEY_2D_NR_STRG_A"},
    {37,  2307, 2307, "doIaCmd",            "KEY_2D_NR_STRG_M"},
    {38,  2308, 2308, "doIaCmd",            "KEY_3D_NR_SWITCH"},
    {39,  2309, 2309, "doIaCmd",            "KEY_3D_NR_MODE"},
    {40,  2312, 2312, "doIaCmd",            "KEY_3D_NR_STRG_A"},
    {41,  2313, 2313, "doIaCmd",            "KEY_3D_NR_STRG_M"},
    {42,  2368, 2368, "doHwdr",             "KEY_WDR_MODE"},
    {43,  2369, 2369, "doIaCmd",            "KEY_WDR_STRG"},
    {44,  112,  112,  "doIaCmd",            "KEY_HLC_SWITCH"},
    {45,  113,  113,  "doIaCmd",            "KEY_HLC_STRG"},
    {46,  128,  128,  "doIaCmd",            "KEY_BLC_SWITCH"},
    {47,  129,  129,  "doIaCmd",            "KEY_BLC_MODE"},
    {48,  130,  130,  "doIaCmd",            "KEY_BLC_STRG"},
    {49,  2416, 2416, "doDIS",              "KEY_ANTI_SHAKE_SWITCH"},
    {50,  2417, 2417, "doIaCmd",            "KEY_ANTI_SHAKE_STRG"},
    {51,  2400, 2400, "doIaCmd",            "KEY_DEFLG_SWITCH"},
    {52,  2401, 2401, "doIaCmd",            "KEY_DEFLG_STRG"},
    {53,  176,  176,  "doIaCmd",            "KEY_IN_OUT_SIDE"},
    {54,  2384, 2384, "doMirror",           "KEY_MIRROR"},
    {55,  2385, 2385, "doBeaway",           "KEY_BEAWAY"},
    {56,  145,  145,  "doDNThr",            "KEY_DTN_THR"},
    {57,  146,  146,  "doDNThr",            "KEY_NTD_THR"},
    {58,  154,  154,  "doDNThr",            "KEY_DN_SENSITIVITY"},
    {59,  149,  149,  "doDNTime",           "KEY_DTN_H"},
    {60,  150,  150,  "doDNTime",           "KEY_DTN_M"},
    {61,  151,  151,  "doDNTime",           "KEY_NTD_H"},
    {62,  152,  152,  "doDNTime",           "KEY_NTD_M"},
    {63,  1536, 1536, "doIaCmd",            "KEY_AUTO_FOCUS_MODE"},
    {64,  1537, 1537, "doIaCmd",            "KEY_AUTO_FOCUS_NEAR_LIMIT"},
    {65,  1538, 1538, "doIaCmd",            "KEY_AUTO_FOCUS_SENSITIVITY"},
    {66,  1539, 1539, "doIaCmd_User",       "KEY_AUTO_FOCUS_ONCE"},
    {67,  1616, 1616, "doIaCmd_User",       "KEY_LENS_RESET"},
    {68,  1570, 1570, "doIaCmd_User",       "KEY_ZOOM_OUT"},
    {69,  1569, 1569, "doIaCmd_User",       "KEY_ZOOM_IN"},
    {70,  1553, 1553, "doIaCmd_User",       "KEY_FOCUS_NEAR"},
    {71,  1554, 1554, "doIaCmd_User",       "KEY_FOCUS_FAR"},
    {72,  1584, 1584, "doIaCmd",            "KEY_DIGITAL_ZOOM"},
    {73,  1571, 1571, "doIaCmd",            "KEY_MZOOM_SPEED"},
    {74,  8000, 0,    "",                   "KEY_SCHEME_MODE"},
    {75,  8001, 0,    "",                   "KEY_SCHEME_START_HOUR"},
    {76,  8002, 0,    "",                   "KEY_SCHEME_START_MIN"},
    {77,  8003, 0,    "",                   "KEY_SCHEME_END_HOUR"},
    {78,  8004, 0,    "",                   "KEY_SCHEME_END_MIN"},
    {79,  10,   0,    "",                   "KEY_EMPTY1"},
    {80,  11,   0,    "",                   "KEY_EMPTY2"},
    {81,  1552, 1552, "doIaCmd",            "KEY_MF_POSITION"},
    {82,  1568, 1568, "doIaCmd",            "KEY_MZ_POSITION"},
    {83,  2432, 2432, "doImageAdjust",      "KEY_CAP_OFF_ADJ_DIRECTION"},
    {84,  2433, 2433, "doIaCmd",            "KEY_CAP_OFF_ADJ_STEP"},
    {85,  2434, 2434, "doIaCmd",            "KEY_CAP_OFF_ADJ_H_MIN"},
    {86,  2435, 2435, "doIaCmd",            "KEY_CAP_OFF_ADJ_H_MAX"},
    {87,  2436, 2436, "doImageAdjust",      "KEY_CAP_OFF_ADJ_H_CUR"},
    {88,  2437, 2437, "doIaCmd",            "KEY_CAP_OFF_ADJ_V_MIN"},
    {89,  2438, 2438, "doIaCmd",            "KEY_CAP_OFF_ADJ_V_MAX"},
    {90,  2439, 2439, "doImageAdjust",      "KEY_CAP_OFF_ADJ_V_CUR"},
    {91,  2497, 2464, "doIaCmd_User",       "KEY_SENSOR_FPS"},
    {92,  2512, 2512, "doIaCmd",            "KEY_FREEZE"},
    {93,  2528, 2528, "doIaCmd",            "KEY_GAMMA"},
    {94,  2560, 2560, "doIaCmd",            "KEY_DN_AF_MODE"},
    {95,  8201, 8201, "doIaCmd",            "KEY_NONE_COLOR_MODE"},
    {96,  8202, 8202, "doIaCmd",            "KEY_DVE_MODE"},
    {97,  8203, 8203, "doIaCmd",            "KEY_AUTO_TIME"},
    {98,  8209, 8209, "doIaCmd",            "KEY_AUTO_TEMPR"},
    {99,  8204, 8204, "doIaCmd",            "KEY_CONTROL_FFC_MODE"},
    {100, 8205, 8205, "doIaCmd",            "KEY_IMAGES_ADJUST"},
    {101, 8206, 8206, "doIaCmd",            "KEY_IMAGES_REGULATE"},
    {102, 8207, 8207, "doIaCmd",            "KEY_FOCUS_SPEED_LEVEL"},
    {103, 8208, 8208, "doIaCmd",            "KEY_DVE_TYPE"},
    {104, 8211, 8211, "doIaCmd",            "KEY_SHUTTER_ADJUST"},
    {105, 8212, 8212, "doIaCmd_User",       "KEY_BACKGROUND_ADJUST"},
    {106, 8217, 8217, "doIaCmd",            "KEY_TEMPERATURE_STRIP_SWITCH"},
    {107, 8231, 8231, "doIaCmd_User",       "IA_CMD_UI_SHUTTER_RESET"},
    {108, 9000, 9000, "doIaCmd_PanoTuning", "KEY_PANO_STITCH_DIST"},
    {109, 9001, 9001, "doIaCmd_PanoTuning", "KEY_PANO_SAVE"},
    {110, 9002, 9002, "doIaCmd_PanoTuning", "KEY_PANO_RESET"},
    {111, 9003, 9003, "doIaCmd_PanoTuning", "KEY_PANO_PREVIEW"},
    {112, 9004, 9004, "doIaCmd_PanoTuning", "KEY_PANO_ADJUST_EN"},
    {113, 9005, 9005, "doIaCmd_PanoTuning", "KEY_PANO_ID"},
    {114, 9101, 9101, "doIaCmd_PanoTuning", "KEY_PANO_ADJUST_EN_1"},
    {115, 9102, 9102, "doIaCmd_PanoTuning", "KEY_PANO_YAW_1"},
    {116, 9103, 9103, "doIaCmd_PanoTuning", "KEY_PANO_PITCH_1"},
    {117, 9104, 9104, "doIaCmd_PanoTuning", "KEY_PANO_ROLL_1"},
    {118, 9105, 9105, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETX_1"},
    {119, 9106, 9106, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETY_1"},
    {120, 9201, 9201, "doIaCmd_PanoTuning", "KEY_PANO_ADJUST_EN_2"},
    {121, 9202, 9202, "doIaCmd_PanoTuning", "KEY_PANO_YAW_2"},
    {122, 9203, 9203, "doIaCmd_PanoTuning", "KEY_PANO_PITCH_2"},
    {123, 9204, 9204, "doIaCmd_PanoTuning", "KEY_PANO_ROLL_2"},
    {124, 9205, 9205, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETX_2"},
    {125, 9206, 9206, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETY_2"},
    {126, 9301, 9301, "doIaCmd_PanoTuning", "KEY_PANO_ADJUST_EN_3"},
    {127, 9302, 9302, "doIaCmd_PanoTuning", "KEY_PANO_YAW_3"},
    {128, 9303, 9303, "doIaCmd_PanoTuning", "KEY_PANO_PITCH_3"},
    {129, 9304, 9304, "doIaCmd_PanoTuning", "KEY_PANO_ROLL_3"},
    {130, 9305, 9305, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETX_3"},
    {131, 9306, 9306, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETY_3"},
    {132, 9401, 9401, "doIaCmd_PanoTuning", "KEY_PANO_ADJUST_EN_4"},
    {133, 9402, 9402, "doIaCmd_PanoTuning", "KEY_PANO_YAW_4"},
    {134, 9403, 9403, "doIaCmd_PanoTuning", "KEY_PANO_PITCH_4"},
    {135, 9404, 9404, "doIaCmd_PanoTuning", "KEY_PANO_ROLL_4"},
    {136, 9405, 9405, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETX_4"},
    {137, 9406, 9406, "doIaCmd_PanoTuning", "KEY_PANO_OFFSETY_4"},
};
// clang-format on

class KeyCmdMapTest : public ParamCoreTest {};

// Checks each row twice: read straight from the map, then fetched by key through the lookup, so a
// wrong table and a wrong copy fail on different lines.
TEST_F(KeyCmdMapTest, EveryRowHoldsItsKeyCommandHandlerAndNames) {
    // The count is already 150 before any build, and a lookup made at this point searches that
    // many rows.
    ASSERT_EQ(150u, ctrl->getKeyCmdNum());
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    ASSERT_EQ(138u, ctrl->getKeyCmdNum());
    // Ties the literal list to the row count, so a row added to the map without an entry here
    // fails instead of going unchecked.
    ASSERT_EQ(138u, sizeof(kExpectedRows) / sizeof(kExpectedRows[0]));
    const keycmd* map = ctrl->getKeyCmdMap();
    // Fatal, because the loop below indexes through this pointer.
    ASSERT_NE(nullptr, map);

    for (const ExpectedRow& want : kExpectedRows) {
        SCOPED_TRACE("row " + std::to_string(want.row) + " key " + std::to_string(want.key));
        // func_name holds text even for rows without a handler: "doIaCmd" becomes
        // "&ISensorController::doIaCmd", while an empty handler becomes the four letters NULL, not
        // a null pointer.
        const std::string funcName =
            *want.handler ? std::string("&ISensorController::") + want.handler : std::string("NULL");
        // Indexed by the row number stored in the entry, not by the position in the list, so a
        // mistyped row number shows up as a mismatch.
        const keycmd& row = map[want.row];
        EXPECT_EQ(want.key, row.key);
        EXPECT_EQ(want.ia_cmd, row.ia_cmd);
        // Rows 74 to 80 pass an empty name here, so keyHandlerNamed must give for it the same
        // value that those rows hold in func.
        EXPECT_TRUE(row.func == testsupport::keyHandlerNamed(want.handler));
        EXPECT_STREQ(want.key_name, row.key_name);
        EXPECT_STREQ(funcName.c_str(), row.func_name);

        keycmd found;
        // Clearing the record in each pass keeps the names of the previous row from passing for a
        // copy, and leaves both names terminated even if the lookup writes nothing.
        memset(&found, 0, sizeof(found));
        // This holds only while no two rows share a key, since the lookup returns the first match.
        // Key 83 must give row 13, although row 14 carries 83 as its command.
        EXPECT_EQ(want.row, ctrl->findFromKeyCmdMap(map, want.key, found));
        EXPECT_EQ(want.key, found.key);
        EXPECT_EQ(want.ia_cmd, found.ia_cmd);
        EXPECT_TRUE(found.func == testsupport::keyHandlerNamed(want.handler));
        EXPECT_STREQ(want.key_name, found.key_name);
        EXPECT_STREQ(funcName.c_str(), found.func_name);
    }
}

// Fixes how names are copied: up to and including the terminating zero, with the remaining bytes
// of the caller's arrays left as they were.
TEST_F(KeyCmdMapTest, LookupCopiesNamesUpToTheirEndAndLeavesTheRestOfTheRecord) {
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    keycmd found;
    // A non-zero fill, so that both zero padding and a copy of the whole array would be visible in
    // the checks below.
    memset(&found, 0x5a, sizeof(found));
    // The 0 is the row index of key 34, not a success code. The check is fatal because the name
    // fields have no sure terminator if the lookup fails.
    ASSERT_EQ(0, ctrl->findFromKeyCmdMap(ctrl->getKeyCmdMap(), 34, found));
    EXPECT_STREQ("KEY_BRIGHTNESS", found.key_name);
    // The name has 14 characters, so its terminator sits at index 14 and index 15 is the first
    // byte that must still hold the fill.
    EXPECT_EQ(0x5a, static_cast<unsigned char>(found.key_name[strlen("KEY_BRIGHTNESS") + 1]));
    // "&ISensorController::doIaCmd" is 27 characters long; the last byte of the array keeps the
    // fill, which rules out padding in the way strncpy does.
    EXPECT_EQ(0x5a, static_cast<unsigned char>(found.func_name[sizeof(found.func_name) - 1]));
}

TEST_F(KeyCmdMapTest, UnknownKeyReturnsMinusOneAndLeavesTheRecordUntouched) {
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    // Each value lies next to real keys or in a gap: 12 follows 11, 148 falls between 147 and 149,
    // and 9407 is one past the last key. 0 is the command of rows 74 to 80, so a search by command
    // would wrongly find it.
    for (uint32_t key : {0u, 12u, 148u, 8005u, 9006u, 9407u}) {
        SCOPED_TRACE(key);
        keycmd found;
        // With this fill, a lookup that cleared the record before searching would fail the
        // comparison below.
        memset(&found, 0x77, sizeof(found));
        keycmd before = found;
        EXPECT_EQ(-1, ctrl->findFromKeyCmdMap(ctrl->getKeyCmdMap(), key, found));
        EXPECT_EQ(0, memcmp(&before, &found, sizeof(found)));
    }
}

TEST_F(KeyCmdMapTest, NotFoundLineAtDebugLevelSix) {
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    // The level is set before the lookup, because the not-found line is expected at debug level 6.
    testsupport::setDebugSign("6\n");
    testsupport::StdoutCapture out;
    keycmd found;
    // Capture starts after the build, so the text holds what the lookup prints and nothing from
    // the build.
    out.start();
    // The return value is ignored here; key 12 is in no row, which is all this test needs to
    // trigger the line.
    ctrl->findFromKeyCmdMap(ctrl->getKeyCmdMap(), 12, found);
    std::string text = out.stop();
    // The wording must match the printed text letter by letter, including its spelling and the
    // line end.
    EXPECT_THAT(text, HasSubstr("cand not find key-cmd while key=12\n"));
}

// A map other than the controller's own is answered as the first of its first
// m_nKeyCmdNum rows that holds the key, whatever the keys of the table are.
TEST_F(KeyCmdMapTest, OtherMapsGiveTheFirstMatchOfTheSearchedRows) {
    struct Case {
        const char* what;
        size_t records;
        std::vector<std::pair<size_t, uint32_t>> keys;  // (row, key) written into a copy of the map
        uint32_t key;
        int row;
    };
    // The rows of the built map, and the last one's key.
    const size_t rows = testsupport::kKeyCmdMapRows;
    const uint32_t lastKey = testsupport::kKeyCmdMapLastKey;
    // clang-format off
    const Case cases[] = {
        {"an earlier row holds the last row's key",   rows,     {{0, lastKey}},         lastKey, 0},
        {"an earlier row holds the first row's key",  rows,     {{20, 34}, {0, 12}},    34,      20},
        {"a key that is in no row of the built map",  rows,     {{5, 12}},              12,      5},
        {"the key only beyond the searched rows",     rows + 1, {{rows, 12}},           12,      -1},
        {"the key moved out of its row",              rows,     {{rows - 1, 12}},       lastKey, -1},
    };
    // clang-format on

    auto expectFirstMatch = [&](const std::vector<keycmd>& map, uint32_t key, int wantRow) {
        keycmd found;
        memset(&found, 0x77, sizeof(found));
        keycmd before = found;
        ASSERT_EQ(wantRow, ctrl->findFromKeyCmdMap(map.data(), key, found));
        if (wantRow < 0) {
            EXPECT_EQ(0, memcmp(&before, &found, sizeof(found)));
            return;
        }
        const keycmd& row = map[static_cast<size_t>(wantRow)];
        EXPECT_EQ(row.key, found.key);
        EXPECT_EQ(row.ia_cmd, found.ia_cmd);
        EXPECT_TRUE(row.func == found.func);
        EXPECT_STREQ(row.key_name, found.key_name);
        EXPECT_STREQ(row.func_name, found.func_name);
    };

    // Before the map is built, 150 rows are searched.
    {
        SCOPED_TRACE("150 zeroed records before the map is built");
        std::vector<keycmd> map(150);
        memset(map.data(), 0, map.size() * sizeof(keycmd));
        map[149].key = 9406;
        expectFirstMatch(map, 9406, 149);
        expectFirstMatch(map, 0, 0);
    }

    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    const keycmd* built = ctrl->getKeyCmdMap();
    ASSERT_NE(nullptr, built);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<keycmd> map(c.records);
        memset(map.data(), 0, map.size() * sizeof(keycmd));
        memcpy(map.data(), built, rows * sizeof(keycmd));
        for (const auto& rowKey : c.keys) map[rowKey.first].key = rowKey.second;
        expectFirstMatch(map, c.key, c.row);
    }
}

TEST_F(KeyCmdMapTest, NoMapNoLookupAndARebuildKeepsTheRowCount) {
    keycmd found;
    EXPECT_EQ(-1, ctrl->findFromKeyCmdMap(nullptr, 34, found));
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    ISensorControllerTestAccess::releaseKeyCmdMap(*ctrl);
    EXPECT_EQ(nullptr, ctrl->getKeyCmdMap());
    EXPECT_EQ(testsupport::kKeyCmdMapRows, ctrl->getKeyCmdNum());
    ISensorControllerTestAccess::buildKeyCmdMap(*ctrl);
    EXPECT_EQ(static_cast<int>(testsupport::kKeyCmdMapRows) - 1,
              ctrl->findFromKeyCmdMap(ctrl->getKeyCmdMap(), testsupport::kKeyCmdMapLastKey, found));
    EXPECT_EQ(testsupport::kKeyCmdMapRows, ctrl->getKeyCmdNum());
}

}  // namespace
