// Parameter store: the per-scheme value arrays, their lookups, the save of the
// current scheme (with its schedule check) and the creation and loading of the
// scheme files at start-up.
//
// The lookups take no lock: they run under the caller's m_objMutex or in the
// sensor thread during a switch. flush holds m_objMutex.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "controller/ControllerAdditions.h"
#include "diag/SensorDiag.h"
#include "files/SensorFsOps.h"
#include "locking/ControllerLock.h"
#include "params/KeyIndex.h"

namespace {

const char kSchemeFileFormat[] = "/mnt/mtd/code/config_file/sensor%d.cfg";
const char kThermalSchemeFileFormat[] = "/mnt/mtd/code/config_file/sensor-thermal%d.cfg";
const int kThermalCameraID = 2;

// Positions of the schedule in every scheme array (read by position, not by key).
const u32 kPosStartHour = 1;
const u32 kPosStartMin = 2;
const u32 kPosEndHour = 3;
const u32 kPosEndMin = 4;
const u32 kScheduleEntries = 5;

// Latest schedule time, hour x 100 + minute.
const u32 kLatestTime = 2400;

// paramCheck results.
const int kStartTimeInvalid = 505;
const int kEndTimeInvalid = 506;
const int kWindowInvalid = 507;

// The values that the second scheme file of an LPR device starts with.
struct KeyOverride {
    u32 key;
    s32 value;
};
const KeyOverride kLprSchemeValues[] = {
    {KEY_DN_MODE, 0}, {KEY_MAX_SHUTTER, 18}, {KEY_METER_AREA, 1}, {KEY_IR_MODE, 2}, {KEY_IR_MANUAL_STRG_NEAR, 40},
};
const u32 kLprScheme = 1;

static_assert(KeyIndex::kCapacity == ISensorController::kFactoryCapacity, "the index covers every store");

// The store's block: its position index (KeyIndex.h), then the scheme arrays.
// Both sizes are multiples of 8, so every array keeps the block's alignment.
static_assert(sizeof(KeyIndex) % 8 == 0 && alignof(KeyIndex) <= 8, "the arrays follow the index aligned");
const size_t kIndexBytes = sizeof(KeyIndex);

// The index in front of the first scheme array of a store (null without one).
KeyIndex* indexOfStore(KeyVal* const* p_ppTable) {
    if (p_ppTable == nullptr) return nullptr;
    return reinterpret_cast<KeyIndex*>(reinterpret_cast<char*>(p_ppTable[0]) - kIndexBytes);
}

// Zeroed array of at least one entry, so that an empty scheme still has an address.
KeyVal* allocKeyVals(size_t p_nEntries) {
    return static_cast<KeyVal*>(calloc(p_nEntries > 0 ? p_nEntries : 1, sizeof(KeyVal)));
}

}  // namespace

// Writes one value into the first entry with the key in a scheme array.
// Returns its position; -1 when the key is absent; -2 when the index is refused
// (without p_bAnyScheme the factory slot and beyond; with it anything beyond the
// factory slot, or when no store exists).
int ISensorController::setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nVal, bool p_bAnyScheme) {
    const u32 nSchemeSum = m_stSysConf.nSchemeSum;
    if (!p_bAnyScheme && p_nScheme >= nSchemeSum) return -2;
    if (m_ppUserKeyVal == nullptr || p_nScheme > nSchemeSum) return -2;
    int nPos = indexOfStore(m_ppUserKeyVal)->find(p_nScheme, m_ppUserKeyVal[p_nScheme], m_nKeyValSum, p_nKey);
    if (nPos < 0) return -1;
    m_ppUserKeyVal[p_nScheme][nPos].value = static_cast<s32>(p_nVal);
    return nPos;
}

// Reads the value of the first entry with the key in a scheme (the factory slot
// included). Returns its position, or -1 (p_nVal untouched) for an absent key or
// an index above the factory slot.
int ISensorController::getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nVal) {
    if (m_ppUserKeyVal == nullptr || p_nScheme > m_stSysConf.nSchemeSum) {
        SNS_DBG("can not find val, invalid sheme(%d) \n", static_cast<int>(p_nScheme));
        return -1;
    }
    int nPos = indexOfStore(m_ppUserKeyVal)->find(p_nScheme, m_ppUserKeyVal[p_nScheme], m_nKeyValSum, p_nKey);
    if (nPos < 0) return -1;
    p_nVal = static_cast<u32>(m_ppUserKeyVal[p_nScheme][nPos].value);
    return nPos;
}

// True when the value is already in force: stored with the same value in the
// previous scheme while a switch is under way (the ISP still holds it), else in
// the current scheme. Any failed lookup gives false, so the value is applied.
bool ISensorController::isKeyValSame(const KeyVal& p_stKeyVal) {
    int nScheme = m_nFlags.test(switching_flag) ? m_nLastScheme.load() : m_nCurScheme.load();
    u32 nVal = 0;
    if (getKeyValFromCache(static_cast<u32>(nScheme), p_stKeyVal.key, nVal) < 0) return false;
    return static_cast<s32>(nVal) == p_stKeyVal.value;
}

// Saves the current user scheme to its file. Returns 0 when there is nothing to
// save (factory slot or no scheme current, or no parameters at all because the
// style gave none: an empty save would wipe the saved scheme), the paramCheck
// code when the schedule is invalid, -1 (reported, the file left as it is) after
// a start whose style document did not parse, else the result of keyValToFile.
// Locks m_objMutex.
int ISensorController::flush() {
    SNS_LOCK_CONTROLLER();
    const u32 nScheme = static_cast<u32>(m_nCurScheme.load());
    if (m_ppUserKeyVal == nullptr || nScheme >= m_stSysConf.nSchemeSum || m_nKeyValSum == 0) return 0;
    int nRet = paramCheck();
    if (nRet != 0) return nRet;
    char szPath[kSchemePathSize];
    formatSchemeFileName(static_cast<int>(nScheme), szPath);
    if (!SNS_CHECK_TEXT(!m_bKeepSchemeFiles.load(), "style document parsed at start-up",
                        "file_name(%s) kept as stored\n", szPath))
        return -1;
    return keyValToFile(szPath, m_ppUserKeyVal[nScheme], m_nKeyValSum);
}

// Validates the current scheme's schedule window (positions 1 to 4), in unsigned
// arithmetic: 505 start after 24:00, 506 end after 24:00, 507 start not before
// end, else 0. A scheme too short to hold a schedule has none, and passes.
int ISensorController::paramCheck() {
    const u32 nScheme = static_cast<u32>(m_nCurScheme.load());
    if (m_ppUserKeyVal == nullptr || nScheme > m_stSysConf.nSchemeSum || m_nKeyValSum < kScheduleEntries) return 0;
    return scheduleCheck(m_ppUserKeyVal[nScheme]);
}

// paramCheck's test of a window held at positions 1 to 4 of p_pScheme.
int ISensorController::scheduleCheck(const KeyVal* p_pScheme) {
    u32 nParamSchemeStartTime =
        static_cast<u32>(p_pScheme[kPosStartHour].value) * 100 + static_cast<u32>(p_pScheme[kPosStartMin].value);
    u32 nParamSchemeEndTime =
        static_cast<u32>(p_pScheme[kPosEndHour].value) * 100 + static_cast<u32>(p_pScheme[kPosEndMin].value);
    if (nParamSchemeStartTime > kLatestTime) {
        SNS_DBG("failed!!!! nParamSchemeStartTime(%d)\n", static_cast<int>(nParamSchemeStartTime));
        return kStartTimeInvalid;
    }
    if (nParamSchemeEndTime > kLatestTime) {
        SNS_DBG("failed!!!! nParamSchemeEndTime(%d)\n", static_cast<int>(nParamSchemeEndTime));
        return kEndTimeInvalid;
    }
    if (nParamSchemeStartTime >= nParamSchemeEndTime) {
        SNS_DBG("failed!!!! nParamSchemeStartTime(%d) nParamSchemeEndTime(%d)\n",
                static_cast<int>(nParamSchemeStartTime), static_cast<int>(nParamSchemeEndTime));
        return kWindowInvalid;
    }
    return 0;
}

// Records a parameter text into a user scheme and saves that scheme's file,
// current or not (see the header). The whole text is checked first: a key the
// scheme lacks, or a window that paramCheck would refuse, records nothing.
// Locks m_objMutex.
int ISensorController::setSchemeParameters(int p_nScheme, const std::string& p_strParameters) {
    SNS_LOCK_CONTROLLER();
    const u32 nSchemeSum = m_stSysConf.nSchemeSum;
    if (m_ppUserKeyVal == nullptr || m_pstKeyValTmp == nullptr || m_nKeyValSum == 0 || p_nScheme < 0 ||
        static_cast<u32>(p_nScheme) >= nSchemeSum)
        return -1;
    char szPath[kSchemePathSize];
    formatSchemeFileName(p_nScheme, szPath);
    if (!SNS_CHECK_TEXT(!m_bKeepSchemeFiles.load(), "style document parsed at start-up",
                        "file_name(%s) kept as stored\n", szPath))
        return -1;
    KeyVal* pScheme = m_ppUserKeyVal[p_nScheme];
    u32 nCount = 0;
    keyval_str2st(p_strParameters, m_pstKeyValTmp, &nCount, m_nKeyValSum);

    // The scheme's window as the values would leave it.
    KeyVal astWindow[kScheduleEntries] = {};
    const bool bHasWindow = m_nKeyValSum >= kScheduleEntries;
    if (bHasWindow) memcpy(astWindow, pScheme, sizeof(astWindow));
    for (u32 i = 0; i < nCount; ++i) {
        const int nPos = indexOfStore(m_ppUserKeyVal)
                             ->find(static_cast<u32>(p_nScheme), pScheme, m_nKeyValSum, m_pstKeyValTmp[i].key);
        if (nPos < 0) return -static_cast<int>(m_pstKeyValTmp[i].key);
        if (bHasWindow && static_cast<u32>(nPos) < kScheduleEntries) astWindow[nPos].value = m_pstKeyValTmp[i].value;
    }
    if (bHasWindow) {
        const int nRet = scheduleCheck(astWindow);
        if (nRet != 0) return nRet;
    }

    if (p_nScheme == m_nCurScheme.load()) {
        const int nRet = setParameters(m_pstKeyValTmp, nCount, true);
        if (nRet != 0) return nRet;
    } else {
        for (u32 i = 0; i < nCount; ++i) {
            const KeyVal& stEntry = m_pstKeyValTmp[i];
            if (stEntry.key == KEY_SCHEME_MODE && p_nScheme == 0) setSchemeModeOfChannel(stEntry.value);
            // Scheme 1 keeps scheme 0's day/night settings, as applying them in scheme 0 copies them.
            if (p_nScheme == 0 && nSchemeSum > 1 && m_bSchemeByDN.load() &&
                sensorKeyHasFlag(stEntry.key, KF_DAY_NIGHT_SHARED))
                setKeyValToCache(1, stEntry.key, static_cast<u32>(stEntry.value), true);
            setKeyValToCache(static_cast<u32>(p_nScheme), stEntry.key, static_cast<u32>(stEntry.value), false);
        }
    }
    return keyValToFile(szPath, pScheme, m_nKeyValSum);
}

// Scheme file of this camera: the thermal names for camera 2.
void ISensorController::formatSchemeFileName(int p_nScheme, char (&p_szPath)[kSchemePathSize]) {
    const char* szFormat = m_nCameraID.load() == kThermalCameraID ? kThermalSchemeFileFormat : kSchemeFileFormat;
    snprintf(p_szPath, sizeof(p_szPath), szFormat, p_nScheme);
}

// Store step 1: the factory buffer (in m_pFctKeyVal until the store is built)
// and m_pstKeyValCopy, kFactoryCapacity entries each. Buffers of an earlier
// build are released first.
void ISensorController::allocStoreBuffers() {
    releaseStore();
    m_pFctKeyVal = allocKeyVals(kFactoryCapacity);
    m_pstKeyValCopy = allocKeyVals(kFactoryCapacity);
    SNS_CHECK(m_pFctKeyVal != nullptr && m_pstKeyValCopy != nullptr, "kFactoryCapacity(%u)\n", kFactoryCapacity);
}

// Store step 2: the factory list from the capability-trimmed style, at most
// kFactoryCapacity entries; sets m_nKeyValSum.
void ISensorController::readFactoryList() {
    if (m_pFctKeyVal == nullptr || m_ppUserKeyVal != nullptr) return;
    m_nKeyValSum = 0;
    bool bShowWDR = m_bShowWDRFalg.load();
    SNS_CHECK_TEXT(SNS_SUCCESS == getFctData(m_nCameraID.load(), m_stSysConf.szUIStyle, m_pFctKeyVal, &m_nKeyValSum,
                                             bShowWDR, kFactoryCapacity),
                   "SNS_SUCCESS == getFctData(m_nCameraID,m_stSysConf.szUIStyle, m_pFctKeyVal, "
                   "&m_nKeyValSum,m_bShowWDRFalg)",
                   "m_nKeyValSum(%d)\n", static_cast<int>(m_nKeyValSum));
    if (m_nKeyValSum > kFactoryCapacity) m_nKeyValSum = kFactoryCapacity;
}

// Store step 2 from a given list: copies at most kFactoryCapacity entries into
// the factory buffer and sets m_nKeyValSum; a longer list is cut and reported.
void ISensorController::setFactoryList(const KeyVal* p_pFactory, u32 p_nCount) {
    if (m_pFctKeyVal == nullptr || m_ppUserKeyVal != nullptr) return;
    u32 nCount = p_nCount;
    if (!SNS_CHECK(p_nCount <= kFactoryCapacity, "p_nCount(%u)\n", p_nCount)) nCount = kFactoryCapacity;
    if (p_pFactory == nullptr) nCount = 0;
    if (nCount > 0) memcpy(m_pFctKeyVal, p_pFactory, nCount * sizeof(KeyVal));
    m_nKeyValSum = nCount;
}

// Store steps 3 to 5: sets nSchemeSum, allocates the block of (nSchemeSum + 1) x
// m_nKeyValSum entries (behind the position index) with its table of
// nSchemeSum + 1 pointers, copies the factory list into the factory slot (index
// nSchemeSum), builds the index and points m_pFctKeyVal
// at it. The factory buffer is released in every case. Returns false, with no
// store and an empty factory list, when the size does not fit or memory runs out.
bool ISensorController::buildSchemeStore(u32 p_nSchemeSum) {
    if (m_pFctKeyVal == nullptr || m_ppUserKeyVal != nullptr) return false;
    KeyVal* pFactoryBuffer = m_pFctKeyVal;
    m_pFctKeyVal = nullptr;
    m_stSysConf.nSchemeSum = p_nSchemeSum;
    additionsOf(m_pSwitchJournal)
        .nStoreBuild.fetch_add(1);  // a description of the controls made before is of another store

    // Sizes are kept within 32 bits, as on the camera, whatever the host's word size.
    u32 nSlots = 0;
    u32 nEntries = 0;
    u32 nBytes = 0;
    u32 nBlockBytes = 0;
    bool bFits = !__builtin_add_overflow(p_nSchemeSum, 1u, &nSlots) &&
                 !__builtin_mul_overflow(nSlots, m_nKeyValSum, &nEntries) &&
                 !__builtin_mul_overflow(nEntries, static_cast<u32>(sizeof(KeyVal)), &nBytes) &&
                 !__builtin_add_overflow(nBytes, static_cast<u32>(kIndexBytes), &nBlockBytes) &&
                 // NOLINTNEXTLINE(bugprone-sizeof-expression): the table holds row pointers
                 !__builtin_mul_overflow(nSlots, static_cast<u32>(sizeof(KeyVal*)), &nBytes);
    KeyVal** ppTable = nullptr;
    KeyVal* pBlock = nullptr;
    if (SNS_CHECK(bFits, "nSchemeSum(%u) m_nKeyValSum(%u)\n", p_nSchemeSum, m_nKeyValSum)) {
        // NOLINTNEXTLINE(bugprone-sizeof-expression): the table holds row pointers
        ppTable = static_cast<KeyVal**>(calloc(nSlots, sizeof(KeyVal*)));
        // The index, then the arrays (at least one entry, so that an empty scheme still has an address).
        void* pRaw = calloc(1, nBlockBytes + (nEntries > 0 ? 0 : sizeof(KeyVal)));
        if (pRaw != nullptr) pBlock = reinterpret_cast<KeyVal*>(static_cast<char*>(pRaw) + kIndexBytes);
        SNS_CHECK(ppTable != nullptr && pBlock != nullptr, "nSchemeSum(%u) m_nKeyValSum(%u)\n", p_nSchemeSum,
                  m_nKeyValSum);
    }
    if (ppTable == nullptr || pBlock == nullptr) {
        free(ppTable);
        if (pBlock != nullptr) free(reinterpret_cast<char*>(pBlock) - kIndexBytes);
        free(pFactoryBuffer);
        m_nKeyValSum = 0;
        return false;
    }
    for (u32 i = 0; i < nSlots; ++i) ppTable[i] = pBlock + static_cast<size_t>(i) * m_nKeyValSum;
    m_ppUserKeyVal = ppTable;

    SNS_DBG("m_nKeyCmdNum(%d), m_nKeyValNum(%d)\n", static_cast<int>(m_nKeyCmdNum), static_cast<int>(m_nKeyValSum));

    KeyVal* pFactorySlot = m_ppUserKeyVal[p_nSchemeSum];
    if (m_nKeyValSum > 0) memcpy(pFactorySlot, pFactoryBuffer, m_nKeyValSum * sizeof(KeyVal));
    free(pFactoryBuffer);
    m_pFctKeyVal = pFactorySlot;
    // The user slots are still zeroed: only the factory slot holds its keys yet.
    KeyIndex* pIndex = indexOfStore(m_ppUserKeyVal);
    pIndex->build(pFactorySlot, m_nKeyValSum);
    pIndex->markSlot(p_nSchemeSum, pFactorySlot);
    return true;
}

// Loads every user scheme from its file, creating missing files from the
// factory slot (LPR values for scheme 1 in LPR mode; scheme mode 0, also kept in
// the factory slot, for scheme 0 otherwise). Each slot holds the factory values
// before its file is read, so records a short or unreadable file does not supply
// stay factory values. Scheme 0's mode sets m_bSchemeByTime and m_bSchemeByDN.
void ISensorController::loadSchemeFiles() {
    if (m_ppUserKeyVal == nullptr) return;
    const u32 nSchemeSum = m_stSysConf.nSchemeSum;
    const bool bLprMode = m_bLprMode.load();
    const size_t nBytes = m_nKeyValSum * sizeof(KeyVal);
    char szPath[kSchemePathSize];
    for (u32 a = 0; a < nSchemeSum; ++a) {
        formatSchemeFileName(static_cast<int>(a), szPath);
        if (!SensorFsOps::exists(szPath)) {
            if (bLprMode && a == kLprScheme && m_pstKeyValCopy != nullptr) {
                memcpy(m_pstKeyValCopy, m_pFctKeyVal, nBytes);
                for (const KeyOverride& stOverride : kLprSchemeValues) {
                    int nPos = scanForKey(m_pstKeyValCopy, m_nKeyValSum, stOverride.key);
                    if (nPos >= 0) m_pstKeyValCopy[nPos].value = stOverride.value;
                }
                keyValToFile(szPath, m_pstKeyValCopy, m_nKeyValSum);
            } else {
                if (!bLprMode && a == 0) setKeyValToCache(nSchemeSum, KEY_SCHEME_MODE, 0, true);
                keyValToFile(szPath, m_pFctKeyVal, m_nKeyValSum);
            }
        }
        if (nBytes > 0) memcpy(m_ppUserKeyVal[a], m_pFctKeyVal, nBytes);
        keyValFromFile(szPath, m_ppUserKeyVal[a], m_nKeyValSum);
        // The file's records bring their own keys.
        indexOfStore(m_ppUserKeyVal)->markSlot(a, m_ppUserKeyVal[a]);
        if (a == 0) {
            u32 nMode = 0;
            if (getKeyValFromCache(0, KEY_SCHEME_MODE, nMode) >= 0) {
                m_bSchemeByTime.store(nMode == 1);
                m_bSchemeByDN.store(nMode == 2);
            }
        }
    }
}

// Init step 9: the scratch array m_pstKeyValTmp of m_nKeyValSum entries.
void ISensorController::allocScratchArray() {
    free(m_pstKeyValTmp);
    m_pstKeyValTmp = allocKeyVals(m_nKeyValSum);
    SNS_CHECK(m_pstKeyValTmp != nullptr, "m_nKeyValSum(%u)\n", m_nKeyValSum);
}

// Releases the scratch array, the block with its table (or the factory buffer
// when no block was built) and m_pstKeyValCopy; m_nKeyValSum becomes 0. Safe to
// call again.
void ISensorController::releaseStore() {
    free(m_pstKeyValTmp);
    m_pstKeyValTmp = nullptr;
    if (m_ppUserKeyVal != nullptr) {
        free(indexOfStore(m_ppUserKeyVal));
        free(m_ppUserKeyVal);
        m_ppUserKeyVal = nullptr;
    } else {
        free(m_pFctKeyVal);
    }
    m_pFctKeyVal = nullptr;
    free(m_pstKeyValCopy);
    m_pstKeyValCopy = nullptr;
    m_nKeyValSum = 0;
}

// The store as init builds it, from a given factory list instead of the style.
bool ISensorController::buildStoreFromFactory(u32 p_nSchemeSum, const KeyVal* p_pFactory, u32 p_nCount) {
    allocStoreBuffers();
    setFactoryList(p_pFactory, p_nCount);
    if (!buildSchemeStore(p_nSchemeSum)) return false;
    loadSchemeFiles();
    allocScratchArray();
    return true;
}

void ISensorController::setLprMode(bool p_bLprMode) { m_bLprMode.store(p_bLprMode); }
