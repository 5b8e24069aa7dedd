// The key-command map: for every parameter key, the ISP command and the handler that applies it.
#include <cstdlib>
#include <cstring>

#include "ISensorController.h"
#include "SensorDiag.h"

namespace {

// One row as written in the table below; buildKeyCmdMap copies it into a keycmd.
struct KeyCmdRow {
    u32 key;
    u32 ia_cmd;
    KeyHandler func;
    const char* func_name;
    const char* key_name;
};

#define HANDLER(name) &ISensorController::name, "&ISensorController::" #name
#define NONE nullptr, "NULL"

// Key, ISP command, handler, key name; in row order.
// clang-format off
constexpr KeyCmdRow kKeyCmdTable[] = {
    {34,    34,    HANDLER(doIaCmd),                  "KEY_BRIGHTNESS"},
    {2337,  2337,  HANDLER(doIaCmd),                  "KEY_SATURATION"},
    {2353,  2353,  HANDLER(doIaCmd),                  "KEY_CONTRAST"},
    {2321,  2321,  HANDLER(doIaCmd),                  "KEY_SHARPNESS"},
    {96,    96,    HANDLER(doIaCmd),                  "KEY_METER_AREA"},
    {16,    16,    HANDLER(doIaCmd),                  "KEY_EXPOSE_MODE"},
    {49,    49,    HANDLER(doIaCmd),                  "KEY_MAX_SHUTTER"},
    {50,    50,    HANDLER(doIaCmd),                  "KEY_FIX_SHUTTER"},
    {65,    65,    HANDLER(doIaCmd),                  "KEY_MAX_GAIN"},
    {66,    66,    HANDLER(doIaCmd),                  "KEY_FIX_GAIN"},
    {80,    80,    HANDLER(doIaCmd),                  "KEY_IRIS_SWITCH"},
    {81,    81,    HANDLER(doIaCmd),                  "KEY_IRIS_SPEED"},
    {82,    82,    HANDLER(doIaCmd),                  "KEY_IRIS_POSITION"},
    {83,    85,    HANDLER(doIaCmd),                  "KEY_IRIS_SIZE"},
    {17,    83,    HANDLER(doIaCmd_User),             "KEY_IRIS_UP"},
    {18,    84,    HANDLER(doIaCmd_User),             "KEY_IRIS_DOWN"},
    {768,   768,   HANDLER(doIaCmd),                  "KEY_WB_MODE"},
    {770,   770,   HANDLER(doIaCmd),                  "KEY_R_GAIN"},
    {771,   771,   HANDLER(doIaCmd),                  "KEY_B_GAIN"},
    {144,   144,   HANDLER(doIaCmd),                  "KEY_DN_MODE"},
    {147,   147,   HANDLER(doIaCmd),                  "KEY_DELAY"},
    {160,   160,   HANDLER(doIaCmd),                  "KEY_IR_SWITCH"},
    {161,   161,   HANDLER(doIaCmd),                  "KEY_IR_MODE"},
    {162,   162,   HANDLER(doIaCmd),                  "KEY_IR_AUTO_STRG_NEAR"},
    {163,   163,   HANDLER(doIaCmd),                  "KEY_IR_MANUAL_STRG_NEAR"},
    {164,   164,   HANDLER(doIaCmd),                  "KEY_IR_AUTO_STRG_MEDIUM"},
    {165,   165,   HANDLER(doIaCmd),                  "KEY_IR_MANUAL_STRG_MEDIUM"},
    {166,   166,   HANDLER(doIaCmd),                  "KEY_IR_AUTO_STRG_FAR"},
    {167,   167,   HANDLER(doIaCmd),                  "KEY_IR_MANUAL_STRG_FAR"},
    {170,   168,   HANDLER(doIaCmd),                  "KEY_WHITE_SWITCH"},
    {171,   169,   HANDLER(doIaCmd),                  "KEY_WHITE_MODE"},
    {172,   170,   HANDLER(doIaCmd),                  "KEY_WHITE_MANUAL_STRG"},
    {173,   171,   HANDLER(doIaCmd),                  "KEY_WHITE_MANUAL_STRG_MEDIUM"},
    {174,   172,   HANDLER(doIaCmd),                  "KEY_WHITE_MANUAL_STRG_FAR"},
    {2304,  2304,  HANDLER(doIaCmd),                  "KEY_2D_NR_SWITCH"},
    {2305,  2305,  HANDLER(doIaCmd),                  "KEY_2D_NR_MODE"},
    {2306,  2306,  HANDLER(doIaCmd),                  "KEY_2D_NR_STRG_A"},
    {2307,  2307,  HANDLER(doIaCmd),                  "KEY_2D_NR_STRG_M"},
    {2308,  2308,  HANDLER(doIaCmd),                  "KEY_3D_NR_SWITCH"},
    {2309,  2309,  HANDLER(doIaCmd),                  "KEY_3D_NR_MODE"},
    {2312,  2312,  HANDLER(doIaCmd),                  "KEY_3D_NR_STRG_A"},
    {2313,  2313,  HANDLER(doIaCmd),                  "KEY_3D_NR_STRG_M"},
    {2368,  2368,  HANDLER(doHwdr),                   "KEY_WDR_MODE"},
    {2369,  2369,  HANDLER(doIaCmd),                  "KEY_WDR_STRG"},
    {112,   112,   HANDLER(doIaCmd),                  "KEY_HLC_SWITCH"},
    {113,   113,   HANDLER(doIaCmd),                  "KEY_HLC_STRG"},
    {128,   128,   HANDLER(doIaCmd),                  "KEY_BLC_SWITCH"},
    {129,   129,   HANDLER(doIaCmd),                  "KEY_BLC_MODE"},
    {130,   130,   HANDLER(doIaCmd),                  "KEY_BLC_STRG"},
    {2416,  2416,  HANDLER(doDIS),                    "KEY_ANTI_SHAKE_SWITCH"},
    {2417,  2417,  HANDLER(doIaCmd),                  "KEY_ANTI_SHAKE_STRG"},
    {2400,  2400,  HANDLER(doIaCmd),                  "KEY_DEFLG_SWITCH"},
    {2401,  2401,  HANDLER(doIaCmd),                  "KEY_DEFLG_STRG"},
    {176,   176,   HANDLER(doIaCmd),                  "KEY_IN_OUT_SIDE"},
    {2384,  2384,  HANDLER(doMirror),                 "KEY_MIRROR"},
    {2385,  2385,  HANDLER(doBeaway),                 "KEY_BEAWAY"},
    {145,   145,   HANDLER(doDNThr),                  "KEY_DTN_THR"},
    {146,   146,   HANDLER(doDNThr),                  "KEY_NTD_THR"},
    {154,   154,   HANDLER(doDNThr),                  "KEY_DN_SENSITIVITY"},
    {149,   149,   HANDLER(doDNTime),                 "KEY_DTN_H"},
    {150,   150,   HANDLER(doDNTime),                 "KEY_DTN_M"},
    {151,   151,   HANDLER(doDNTime),                 "KEY_NTD_H"},
    {152,   152,   HANDLER(doDNTime),                 "KEY_NTD_M"},
    {1536,  1536,  HANDLER(doIaCmd),                  "KEY_AUTO_FOCUS_MODE"},
    {1537,  1537,  HANDLER(doIaCmd),                  "KEY_AUTO_FOCUS_NEAR_LIMIT"},
    {1538,  1538,  HANDLER(doIaCmd),                  "KEY_AUTO_FOCUS_SENSITIVITY"},
    {1539,  1539,  HANDLER(doIaCmd_User),             "KEY_AUTO_FOCUS_ONCE"},
    {1616,  1616,  HANDLER(doIaCmd_User),             "KEY_LENS_RESET"},
    {1570,  1570,  HANDLER(doIaCmd_User),             "KEY_ZOOM_OUT"},
    {1569,  1569,  HANDLER(doIaCmd_User),             "KEY_ZOOM_IN"},
    {1553,  1553,  HANDLER(doIaCmd_User),             "KEY_FOCUS_NEAR"},
    {1554,  1554,  HANDLER(doIaCmd_User),             "KEY_FOCUS_FAR"},
    {1584,  1584,  HANDLER(doIaCmd),                  "KEY_DIGITAL_ZOOM"},
    {1571,  1571,  HANDLER(doIaCmd),                  "KEY_MZOOM_SPEED"},
    {8000,  0,     NONE,                              "KEY_SCHEME_MODE"},
    {8001,  0,     NONE,                              "KEY_SCHEME_START_HOUR"},
    {8002,  0,     NONE,                              "KEY_SCHEME_START_MIN"},
    {8003,  0,     NONE,                              "KEY_SCHEME_END_HOUR"},
    {8004,  0,     NONE,                              "KEY_SCHEME_END_MIN"},
    {10,    0,     NONE,                              "KEY_EMPTY1"},
    {11,    0,     NONE,                              "KEY_EMPTY2"},
    {1552,  1552,  HANDLER(doIaCmd),                  "KEY_MF_POSITION"},
    {1568,  1568,  HANDLER(doIaCmd),                  "KEY_MZ_POSITION"},
    {2432,  2432,  HANDLER(doImageAdjust),            "KEY_CAP_OFF_ADJ_DIRECTION"},
    {2433,  2433,  HANDLER(doIaCmd),                  "KEY_CAP_OFF_ADJ_STEP"},
    {2434,  2434,  HANDLER(doIaCmd),                  "KEY_CAP_OFF_ADJ_H_MIN"},
    {2435,  2435,  HANDLER(doIaCmd),                  "KEY_CAP_OFF_ADJ_H_MAX"},
    {2436,  2436,  HANDLER(doImageAdjust),            "KEY_CAP_OFF_ADJ_H_CUR"},
    {2437,  2437,  HANDLER(doIaCmd),                  "KEY_CAP_OFF_ADJ_V_MIN"},
    {2438,  2438,  HANDLER(doIaCmd),                  "KEY_CAP_OFF_ADJ_V_MAX"},
    {2439,  2439,  HANDLER(doImageAdjust),            "KEY_CAP_OFF_ADJ_V_CUR"},
    {2497,  2464,  HANDLER(doIaCmd_User),             "KEY_SENSOR_FPS"},
    {2512,  2512,  HANDLER(doIaCmd),                  "KEY_FREEZE"},
    {2528,  2528,  HANDLER(doIaCmd),                  "KEY_GAMMA"},
    {2560,  2560,  HANDLER(doIaCmd),                  "KEY_DN_AF_MODE"},
    {8201,  8201,  HANDLER(doIaCmd),                  "KEY_NONE_COLOR_MODE"},
    {8202,  8202,  HANDLER(doIaCmd),                  "KEY_DVE_MODE"},
    {8203,  8203,  HANDLER(doIaCmd),                  "KEY_AUTO_TIME"},
    {8209,  8209,  HANDLER(doIaCmd),                  "KEY_AUTO_TEMPR"},
    {8204,  8204,  HANDLER(doIaCmd),                  "KEY_CONTROL_FFC_MODE"},
    {8205,  8205,  HANDLER(doIaCmd),                  "KEY_IMAGES_ADJUST"},
    {8206,  8206,  HANDLER(doIaCmd),                  "KEY_IMAGES_REGULATE"},
    {8207,  8207,  HANDLER(doIaCmd),                  "KEY_FOCUS_SPEED_LEVEL"},
    {8208,  8208,  HANDLER(doIaCmd),                  "KEY_DVE_TYPE"},
    {8211,  8211,  HANDLER(doIaCmd),                  "KEY_SHUTTER_ADJUST"},
    {8212,  8212,  HANDLER(doIaCmd_User),             "KEY_BACKGROUND_ADJUST"},
    {8217,  8217,  HANDLER(doIaCmd),                  "KEY_TEMPERATURE_STRIP_SWITCH"},
    {8231,  8231,  HANDLER(doIaCmd_User),             "IA_CMD_UI_SHUTTER_RESET"},
    {9000,  9000,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_STITCH_DIST"},
    {9001,  9001,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_SAVE"},
    {9002,  9002,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_RESET"},
    {9003,  9003,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_PREVIEW"},
    {9004,  9004,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ADJUST_EN"},
    {9005,  9005,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ID"},
    {9101,  9101,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ADJUST_EN_1"},
    {9102,  9102,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_YAW_1"},
    {9103,  9103,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_PITCH_1"},
    {9104,  9104,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ROLL_1"},
    {9105,  9105,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETX_1"},
    {9106,  9106,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETY_1"},
    {9201,  9201,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ADJUST_EN_2"},
    {9202,  9202,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_YAW_2"},
    {9203,  9203,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_PITCH_2"},
    {9204,  9204,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ROLL_2"},
    {9205,  9205,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETX_2"},
    {9206,  9206,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETY_2"},
    {9301,  9301,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ADJUST_EN_3"},
    {9302,  9302,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_YAW_3"},
    {9303,  9303,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_PITCH_3"},
    {9304,  9304,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ROLL_3"},
    {9305,  9305,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETX_3"},
    {9306,  9306,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETY_3"},
    {9401,  9401,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ADJUST_EN_4"},
    {9402,  9402,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_YAW_4"},
    {9403,  9403,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_PITCH_4"},
    {9404,  9404,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_ROLL_4"},
    {9405,  9405,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETX_4"},
    {9406,  9406,  HANDLER(doIaCmd_PanoTuning),       "KEY_PANO_OFFSETY_4"},
};
// clang-format on

#undef HANDLER
#undef NONE

constexpr u32 kKeyCmdRows = sizeof(kKeyCmdTable) / sizeof(kKeyCmdTable[0]);
static_assert(kKeyCmdRows == 138, "the map has 138 rows");

constexpr size_t textLength(const char* p_szText) {
    size_t n = 0;
    while (p_szText[n] != '\0') ++n;
    return n;
}

// Every name fits its keycmd field with its terminating NUL, and no key occurs twice.
constexpr bool tableIsSound() {
    for (u32 i = 0; i < kKeyCmdRows; ++i) {
        if (textLength(kKeyCmdTable[i].key_name) >= sizeof(keycmd::key_name)) return false;
        if (textLength(kKeyCmdTable[i].func_name) >= sizeof(keycmd::func_name)) return false;
        for (u32 j = i + 1; j < kKeyCmdRows; ++j) {
            if (kKeyCmdTable[i].key == kKeyCmdTable[j].key) return false;
        }
    }
    return true;
}
static_assert(tableIsSound(), "key names fit their fields and keys are unique");

// Copies a NUL-terminated name into a field of p_nSize bytes, up to and including
// the NUL (cut at the field's end); the bytes after the NUL are left as they are.
void copyName(char* p_szDst, size_t p_nSize, const char* p_szSrc) {
    size_t n = strnlen(p_szSrc, p_nSize - 1);
    memcpy(p_szDst, p_szSrc, n);
    p_szDst[n] = '\0';
}

}  // namespace

// Allocates m_nKeyCmdNum zeroed records (never fewer than the table's rows),
// writes the table into them and sets m_nKeyCmdNum to the number of rows.
// A map built before is released first.
void ISensorController::buildKeyCmdMap() {
    releaseKeyCmdMap();
    u32 nRecords = m_nKeyCmdNum > kKeyCmdRows ? m_nKeyCmdNum : kKeyCmdRows;
    m_pKeyCmdMap = static_cast<keycmd*>(calloc(nRecords, sizeof(keycmd)));
    if (!SNS_CHECK(m_pKeyCmdMap != nullptr, "m_nKeyCmdNum(%u)\n", nRecords)) return;
    for (u32 i = 0; i < kKeyCmdRows; ++i) {
        const KeyCmdRow& stRow = kKeyCmdTable[i];
        keycmd& stCmd = m_pKeyCmdMap[i];
        stCmd.key = stRow.key;
        stCmd.ia_cmd = stRow.ia_cmd;
        stCmd.func = stRow.func;
        copyName(stCmd.key_name, sizeof(stCmd.key_name), stRow.key_name);
        copyName(stCmd.func_name, sizeof(stCmd.func_name), stRow.func_name);
    }
    m_nKeyCmdNum = kKeyCmdRows;
}

// Frees the map; m_nKeyCmdNum keeps the row count.
void ISensorController::releaseKeyCmdMap() {
    free(m_pKeyCmdMap);
    m_pKeyCmdMap = nullptr;
}

// Linear search of rows 0 to m_nKeyCmdNum - 1 for the key. On a match the row is
// copied into p_stKeyCmd and its index returned; otherwise -1, p_stKeyCmd untouched.
int ISensorController::findFromKeyCmdMap(const keycmd* p_pMap, u32 p_nKey, keycmd& p_stKeyCmd) {
    if (p_pMap != nullptr) {
        for (u32 i = 0; i < m_nKeyCmdNum; ++i) {
            const keycmd& stRow = p_pMap[i];
            if (stRow.key != p_nKey) continue;
            p_stKeyCmd.key = stRow.key;
            p_stKeyCmd.ia_cmd = stRow.ia_cmd;
            p_stKeyCmd.func = stRow.func;
            copyName(p_stKeyCmd.key_name, sizeof(p_stKeyCmd.key_name), stRow.key_name);
            copyName(p_stKeyCmd.func_name, sizeof(p_stKeyCmd.func_name), stRow.func_name);
            return static_cast<int>(i);
        }
    }
    SNS_DBG("cand not find key-cmd while key=%d\n", static_cast<int>(p_nKey));
    return -1;
}
