// The key-command map: for every parameter key, the ISP command and the handler that applies it.
#include "params/KeyCmdMap.h"

#include <cstdlib>
#include <cstring>

#include "ISensorController.h"
#include "diag/SensorDiag.h"

namespace {

// One row as the key list (SensorKeys.def) gives it; buildKeyCmdMap copies it into a keycmd.
struct KeyCmdRow {
    u32 key;
    u32 ia_cmd;
    KeyHandler func;
    const char* func_name;
    const char* key_name;
};

// The handlers a line may name: the member and its name in the map's log lines.
#define MEMBER_PREFIX "&ISensorController::"
#define MEMBER_HANDLER(name) &ISensorController::name, MEMBER_PREFIX #name
#define KEY_HANDLER_NULL nullptr, "NULL"
#define KEY_HANDLER_doIaCmd MEMBER_HANDLER(doIaCmd)
#define KEY_HANDLER_doIaCmd_User MEMBER_HANDLER(doIaCmd_User)
#define KEY_HANDLER_doHwdr MEMBER_HANDLER(doHwdr)
#define KEY_HANDLER_doImageAdjust MEMBER_HANDLER(doImageAdjust)
#define KEY_HANDLER_doDIS MEMBER_HANDLER(doDIS)
#define KEY_HANDLER_doIaCmd_PanoTuning MEMBER_HANDLER(doIaCmd_PanoTuning)
#define KEY_HANDLER_doMirror MEMBER_HANDLER(doMirror)
#define KEY_HANDLER_doBeaway MEMBER_HANDLER(doBeaway)
#define KEY_HANDLER_doDNThr MEMBER_HANDLER(doDNThr)
#define KEY_HANDLER_doDNTime MEMBER_HANDLER(doDNTime)

// The map's rows, in row order.
constexpr KeyCmdRow kKeyCmdTable[] = {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) {key, ia_cmd, KEY_HANDLER_##handler, #name},
#include "SensorKeys.def"
};

#undef MEMBER_HANDLER
#undef KEY_HANDLER_NULL
#undef KEY_HANDLER_doIaCmd
#undef KEY_HANDLER_doIaCmd_User
#undef KEY_HANDLER_doHwdr
#undef KEY_HANDLER_doImageAdjust
#undef KEY_HANDLER_doDIS
#undef KEY_HANDLER_doIaCmd_PanoTuning
#undef KEY_HANDLER_doMirror
#undef KEY_HANDLER_doBeaway
#undef KEY_HANDLER_doDNThr
#undef KEY_HANDLER_doDNTime

constexpr u32 kKeyCmdRows = sizeof(kKeyCmdTable) / sizeof(kKeyCmdTable[0]);
static_assert(kKeyCmdRows == 138, "the map has 138 rows");

constexpr size_t textLength(const char* p_szText) {
    size_t n = 0;
    while (p_szText[n] != '\0') ++n;
    return n;
}

constexpr bool sameText(const char* p_szA, const char* p_szB) {
    size_t n = 0;
    while (p_szA[n] != '\0' && p_szA[n] == p_szB[n]) ++n;
    return p_szA[n] == p_szB[n];
}

constexpr bool startsWith(const char* p_szText, const char* p_szPrefix) {
    for (size_t n = 0; p_szPrefix[n] != '\0'; ++n) {
        if (p_szText[n] != p_szPrefix[n]) return false;
    }
    return true;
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

// ---- What the code relies on of each flag ----
// (Handlers are told apart by name: member pointers do not compare in constant
// expressions under every compiler and sanitizer we build with.)

constexpr bool has(const KeyCmdRow& p_stRow, u32 p_nFlag) { return (sensorKeyFlags(p_stRow.key) & p_nFlag) != 0; }
constexpr bool hasHandler(const KeyCmdRow& p_stRow) { return !sameText(p_stRow.func_name, "NULL"); }
constexpr bool handledBy(const KeyCmdRow& p_stRow, const char* p_szHandler) {
    return startsWith(p_stRow.func_name, MEMBER_PREFIX) &&
           sameText(p_stRow.func_name + textLength(MEMBER_PREFIX), p_szHandler);
}

// A rule that every row must keep.
template <typename Rule>
constexpr bool everyRow(Rule p_fnRule) {
    for (u32 i = 0; i < kKeyCmdRows; ++i) {
        if (!p_fnRule(kKeyCmdTable[i])) return false;
    }
    return true;
}

static_assert(everyRow([](const KeyCmdRow& r) { return (sensorKeyFlags(r.key) & ~KF_ALL) == 0; }),
              "flags are KF_ flags");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return has(r, KF_NEVER_SENT) == (!hasHandler(r) && r.key != KEY_SCHEME_MODE);
              }),
              "the rows without a handler are the scheme-mode key and the keys never sent");
static_assert(everyRow([](const KeyCmdRow& r) { return hasHandler(r) || r.ia_cmd == 0; }),
              "rows without a handler have ISP command 0");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return !has(r, KF_NEVER_SENT) || sensorKeyFlags(r.key) == KF_NEVER_SENT;
              }),
              "a key never sent has no other property");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return !has(r, KF_DAY_NIGHT_SHARED) ||
                         (r.ia_cmd == r.key &&
                          (handledBy(r, "doIaCmd") || handledBy(r, "doDNThr") || handledBy(r, "doDNTime")));
              }),
              "shared day/night keys are day/night settings sent through the map");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return !has(r, KF_INFRARED_LIGHT) || (startsWith(r.key_name, "KEY_IR_") && handledBy(r, "doIaCmd"));
              }),
              "infrared light keys are KEY_IR_ keys sent through the gate");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return !has(r, KF_ISP_RANGE) || (r.ia_cmd == r.key && handledBy(r, "doIaCmd"));
              }),
              "a key with an ISP range is read through the gate as the command of its own number");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return has(r, KF_ZOOM_FOCUS_LOCKED) ==
                         (hasHandler(r) && r.ia_cmd >= kZoomFocusCmdFirst && r.ia_cmd <= kZoomFocusCmdLast);
              }),
              "the zoom/focus flag marks exactly the keys whose command the lock holds back");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return !has(r, KF_CAMERA2_DIRECT) ||
                         (r.ia_cmd == r.key && hasHandler(r) && !handledBy(r, "doIaCmd") &&
                          !handledBy(r, "doIaCmd_User") && !has(r, KF_CAMERA2_VIDEO_ONLY));
              }),
              "camera 2 calls a handler of the key's own directly, with the key as command");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return !has(r, KF_CAMERA2_VIDEO_ONLY) || (r.ia_cmd == r.key && handledBy(r, "doIaCmd"));
              }),
              "camera 2 tells the video module, under the key's number, what camera 1 sends the ISP");
static_assert(everyRow([](const KeyCmdRow& r) {
                  return has(r, KF_VIDEO_COUPLED) == (handledBy(r, "doHwdr") || handledBy(r, "doImageAdjust") ||
                                                      handledBy(r, "doDIS") || handledBy(r, "doIaCmd_PanoTuning") ||
                                                      handledBy(r, "doMirror") || handledBy(r, "doBeaway"));
              }),
              "the video-coupled keys are those whose handler tells the video module");
static_assert(everyRow([](const KeyCmdRow& r) { return has(r, KF_ONE_SHOT) == handledBy(r, "doIaCmd_User"); }),
              "the one-shot keys are those of the one-shot gate");

#undef MEMBER_PREFIX

// ---- Index: the table's rows sorted by key ----

struct KeyRowIndex {
    u32 key[kKeyCmdRows];
    u32 row[kKeyCmdRows];
};

constexpr KeyRowIndex sortedByKey() {
    KeyRowIndex stIndex{};
    for (u32 i = 0; i < kKeyCmdRows; ++i) {
        u32 j = i;
        for (; j > 0 && stIndex.key[j - 1] > kKeyCmdTable[i].key; --j) {
            stIndex.key[j] = stIndex.key[j - 1];
            stIndex.row[j] = stIndex.row[j - 1];
        }
        stIndex.key[j] = kKeyCmdTable[i].key;
        stIndex.row[j] = i;
    }
    return stIndex;
}
constexpr KeyRowIndex kKeyRowIndex = sortedByKey();

// The table row of the key by binary search, or -1.
constexpr int tableRowOf(u32 p_nKey) {
    u32 nLow = 0;
    u32 nHigh = kKeyCmdRows;
    while (nLow < nHigh) {
        u32 nMid = nLow + (nHigh - nLow) / 2;
        if (kKeyRowIndex.key[nMid] < p_nKey) {
            nLow = nMid + 1;
        } else {
            nHigh = nMid;
        }
    }
    return nLow < kKeyCmdRows && kKeyRowIndex.key[nLow] == p_nKey ? static_cast<int>(kKeyRowIndex.row[nLow]) : -1;
}
static_assert(everyRow([](const KeyCmdRow& r) { return kKeyCmdTable[tableRowOf(r.key)].key == r.key; }),
              "the index finds every row");
static_assert(tableRowOf(0) == -1 && tableRowOf(12) == -1 && tableRowOf(9407) == -1, "the index finds no other key");

// Copies a NUL-terminated name into a field of p_nSize bytes, up to and including
// the NUL (cut at the field's end); the bytes after the NUL are left as they are.
void copyName(char* p_szDst, size_t p_nSize, const char* p_szSrc) {
    size_t n = strnlen(p_szSrc, p_nSize - 1);
    memcpy(p_szDst, p_szSrc, n);
    p_szDst[n] = '\0';
}

// Copies a row into p_stKeyCmd: key, command, handler and the names up to their NUL.
void copyRow(const keycmd& p_stRow, keycmd& p_stKeyCmd) {
    p_stKeyCmd.key = p_stRow.key;
    p_stKeyCmd.ia_cmd = p_stRow.ia_cmd;
    p_stKeyCmd.func = p_stRow.func;
    copyName(p_stKeyCmd.key_name, sizeof(p_stKeyCmd.key_name), p_stRow.key_name);
    copyName(p_stKeyCmd.func_name, sizeof(p_stKeyCmd.func_name), p_stRow.func_name);
}

// The first of rows 0 to p_nRows - 1 that holds the key, or -1.
int searchRows(const keycmd* p_pMap, u32 p_nRows, u32 p_nKey) {
    for (u32 i = 0; i < p_nRows; ++i) {
        if (p_pMap[i].key == p_nKey) return static_cast<int>(i);
    }
    return -1;
}

// The index's answer for a map whose first p_nRows rows are the table's first
// p_nRows rows: no key occurs twice in the table, so the key's table row is its
// first match when it lies below p_nRows, and otherwise no row matches (-1).
// kIndexUnsure when the map is longer than the table or does not hold the key
// in that row.
const int kIndexUnsure = -2;
int tableRowInMap(const keycmd* p_pMap, u32 p_nRows, u32 p_nKey) {
    if (p_nRows > kKeyCmdRows) return kIndexUnsure;
    int nRow = tableRowOf(p_nKey);
    if (nRow < 0 || static_cast<u32>(nRow) >= p_nRows) return -1;
    return p_pMap[nRow].key == p_nKey ? nRow : kIndexUnsure;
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

// The first of rows 0 to m_nKeyCmdNum - 1 of p_pMap that holds the key. On a
// match the row is copied into p_stKeyCmd and its index returned; otherwise -1,
// p_stKeyCmd untouched. The controller's own map is built from the table and
// handed out read-only, so the table's index answers for it; any other map is
// searched row by row.
int ISensorController::findFromKeyCmdMap(const keycmd* p_pMap, u32 p_nKey, keycmd& p_stKeyCmd) {
    if (p_pMap != nullptr) {
        int nRow = p_pMap == m_pKeyCmdMap ? tableRowInMap(p_pMap, m_nKeyCmdNum, p_nKey) : kIndexUnsure;
        if (nRow == kIndexUnsure) nRow = searchRows(p_pMap, m_nKeyCmdNum, p_nKey);
        if (nRow >= 0) {
            copyRow(p_pMap[nRow], p_stKeyCmd);
            return nRow;
        }
    }
    SNS_DBG("cand not find key-cmd while key=%d\n", static_cast<int>(p_nKey));
    return -1;
}

KeyHandler keyListHandler(u32 p_nKey) {
    int nRow = tableRowOf(p_nKey);
    return nRow < 0 ? nullptr : kKeyCmdTable[nRow].func;
}
