// Parameter text interface: writes and reads of parameters by text, by key and by id list.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "SensorKeyVal.h"
#include "StringHandler.h"
#include "controller/IspChannel.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "locking/ControllerLock.h"

namespace {

// The value a read reports when it has none.
const int kUnknownValue = -1;

// Reads an id list item as atoi does (leading white space, optional sign, digits up
// to the first other character; no digits read as 0). False when the number does
// not fit a signed 32-bit integer.
bool itemToNumber(const std::string& p_strItem, int& p_nNumber) {
    size_t nPos = 0;
    while (nPos < p_strItem.size() && isspace(static_cast<unsigned char>(p_strItem[nPos]))) ++nPos;
    bool bNegative = false;
    if (nPos < p_strItem.size() && (p_strItem[nPos] == '+' || p_strItem[nPos] == '-')) {
        bNegative = p_strItem[nPos] == '-';
        ++nPos;
    }
    const long long nLimit = bNegative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long nMagnitude = 0;
    for (; nPos < p_strItem.size() && isdigit(static_cast<unsigned char>(p_strItem[nPos])); ++nPos) {
        nMagnitude = nMagnitude * 10 + (p_strItem[nPos] - '0');
        if (nMagnitude > nLimit) return false;
    }
    p_nNumber = static_cast<int>(bNegative ? -nMagnitude : nMagnitude);
    return true;
}

// Source file name without its directories.
const char* sourceName(const char* p_szPath) {
    const char* pSlash = strrchr(p_szPath, '/');
    return pSlash != nullptr ? pSlash + 1 : p_szPath;
}

// The message for an id list or request that is refused.
#define SNS_PRINT_IDS_REFUSED(ids) \
    SNS_PRINT("%s%d getParameters fail p_strIds = %s \n", sourceName(__FILE__), __LINE__, (ids).c_str())

// Number of values in a sensor check request, and the second value that asks for a read.
const size_t kSensorCheckNumbers = 3;
const int kSensorCheckRead = 2;

// The sensor check record exchanged with the ISP: the request's three numbers and
// the answer that the ISP fills.
struct SensorCheckRecord {
    s32 nFirst;
    s32 nSecond;
    s32 nThird;
    s32 nAnswer;
};

}  // namespace

// ---- Writes --------------------------------------------------------------------

// Parses parameter text such as "(34,50)(2337,60)" into the scratch array (at most
// m_nKeyValSum entries; surplus pairs are dropped) and applies it. Returns 0, or
// the negated key of the entry whose application failed. Locks.
int ISensorController::setParameters(const std::string& p_strParameters, bool p_bCache) {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("p_Parameters1111111111(%s)\n", p_strParameters.c_str());
    u32 nCount = 0;
    keyval_str2st(p_strParameters, m_pstKeyValTmp, &nCount, m_nKeyValSum);
    return setParameters(m_pstKeyValTmp, nCount, p_bCache);
}

// Applies one value; the result is that of setParameters. Locks.
int ISensorController::setParameter(int p_nKey, int p_nVal, bool p_bCache) {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("p_Parameters22222222222(%d, %d)\n", p_nKey, p_nVal);
    KeyVal stEntry = {static_cast<u32>(p_nKey), p_nVal};
    return setParameters(&stEntry, 1, p_bCache);
}

// Applies one value even when the current scheme already holds it, and records it
// there once applied. Locks.
int ISensorController::setParameterForced(int p_nKey, int p_nVal) {
    SNS_LOCK_CONTROLLER();
    KeyVal stEntry = {static_cast<u32>(p_nKey), p_nVal};
    int nRet = setParameters(&stEntry, 1, false);
    if (nRet == SNS_SUCCESS) setKeyValToCache(static_cast<u32>(m_nCurScheme.load()), stEntry.key, stEntry.value, false);
    return nRet;
}

// Mirror mode: applied, then the current scheme is saved.
bool ISensorController::setMirrorMode(int p_nMode) {
    if (setParameter(KEY_MIRROR, p_nMode, true) != SNS_SUCCESS) return false;
    flush();
    return true;
}

bool ISensorController::setDNMode(int p_nMode) { return setParameter(KEY_DN_MODE, p_nMode, true) == SNS_SUCCESS; }

// ---- Reads -----------------------------------------------------------------------

// Delivers the value of a key: the current scheme's cached value when it holds the
// key; -1 for the infrared keys it does not hold; otherwise the ISP's value (a read
// that the zoom/focus lock holds back leaves p_nVal as it was). False only when the
// ISP refuses the read. Locks.
bool ISensorController::getParameter(int p_nKey, int& p_nVal) {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("p_nKey(%d)\n", p_nKey);
    u32 nCached = static_cast<u32>(kUnknownValue);
    if (getKeyValFromCache(static_cast<u32>(m_nCurScheme.load()), static_cast<u32>(p_nKey), nCached) != -1) {
        p_nVal = static_cast<int>(nCached);
        return true;
    }
    if (sensorKeyHasFlag(static_cast<u32>(p_nKey), KF_INFRARED_LIGHT)) {
        p_nVal = kUnknownValue;
        return true;
    }
    // Some command ids answer with a whole record (day/night records, the command
    // list, the version text); read into room for the largest record the ISP
    // defines and hand out its first word, so no answer lands past the int.
    // The word starts as the caller's value: a held-back read leaves it as it was.
    int32_t nAnswer[sizeof(ia_dynamic_params_attr_st) / sizeof(int32_t)] = {p_nVal};
    bool bRead = SNS_CHECK_TEXT(SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, nAnswer),
                                "SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)",
                                "get key(%d) val from 2a err", p_nKey);
    if (bRead) p_nVal = nAnswer[0];
    return bRead;
}

bool ISensorController::getBeaway(int& p_nVal) { return getParameter(KEY_BEAWAY, p_nVal); }

bool ISensorController::getMirrorValue(int& p_nVal) { return getParameter(KEY_MIRROR, p_nVal); }

// Splits an id list "(34,2337,2384)" into its items. The text must open with "(",
// its first ")" must be its last character, and something must stand between them.
// Items are those of the platform splitter: "(1,,2)" gives "1", "" and "2".
// True when it is well formed and gives at least one item.
bool ISensorController::parseSensorParameter(const std::string& p_strIds, std::vector<std::string>& p_vecItems) {
    if (p_strIds.empty() || p_strIds[0] != '(') return false;
    size_t nClose = p_strIds.find(')');
    if (nClose == std::string::npos || nClose + 1 != p_strIds.size() || nClose <= 1) return false;
    StringHandler::split(p_strIds.substr(1, nClose - 1), p_vecItems, ",");
    return !p_vecItems.empty();
}

// Reads every key of an id list and replaces p_strParameters by "(key,value)" pairs
// of the keys that could be read. Each key is read under its own hold of the mutex.
// Ids outside the 32-bit range are left out like failed reads. False only for a
// malformed id list, which leaves p_strParameters alone.
bool ISensorController::getParameters(const std::string& p_strIds, std::string& p_strParameters) {
    std::vector<std::string> vecItems;
    if (!parseSensorParameter(p_strIds, vecItems)) {
        SNS_PRINT_IDS_REFUSED(p_strIds);
        return false;
    }
    p_strParameters.clear();
    for (const std::string& strItem : vecItems) {
        int nKey = 0;
        if (!itemToNumber(strItem, nKey)) continue;
        // A read that delivers nothing must not report the previous key's value.
        int nVal = kUnknownValue;
        if (!getParameter(nKey, nVal)) continue;
        KeyVal stEntry = {static_cast<u32>(nKey), nVal};
        keyval_st2str(p_strParameters, &stEntry, 1);
    }
    SNS_PRINT("@@ out_Parameters = %s @@\n", p_strParameters.c_str());
    return true;
}

// Lets the ISP correct the current scheme in place (the corrected values stay in
// the cache) and appends all its pairs to p_strParameters. Always true. Locks.
bool ISensorController::getAllParameters(std::string& p_strParameters) {
    SNS_LOCK_CONTROLLER();
    const int nCurScheme = m_nCurScheme.load();
    // Before init, or while no scheme is current, there is no array to report.
    if (m_ppUserKeyVal == nullptr || nCurScheme < 0 || static_cast<u32>(nCurScheme) > m_stSysConf.nSchemeSum) {
        SNS_DBG("current scheme: %d\n%s\n", nCurScheme, p_strParameters.c_str());
        return true;
    }
    KeyVal* pScheme = m_ppUserKeyVal[nCurScheme];
    SNS_CHECK_TEXT(SNS_SUCCESS == keyval_correct(ispChannelOf(m_nCameraID.load()), pScheme, m_nKeyValSum),
                   "SNS_SUCCESS == keyval_correct(m_nCameraID-1,m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum)",
                   "m_nCurScheme(%d) m_nKeyValSum(%d)\n", nCurScheme, m_nKeyValSum);
    keyval_st2str(p_strParameters, pScheme, m_nKeyValSum);
    SNS_DBG("current scheme: %d\n%s\n", nCurScheme, p_strParameters.c_str());
    return true;
}

// ---- Sensor check ------------------------------------------------------------------

// Sends a sensor check request "(a,b,c)" to the ISP, outside the mutex: a read when
// b is 2 (the request text is then replaced by the ISP's answer in decimal), a set
// otherwise. Returns the ISP's result, or -1 for a request that is refused (not an
// id list, fewer than three numbers, or a number outside the 32-bit range).
int ISensorController::SensorCheck(std::string& p_strRequest) {
    std::vector<std::string> vecItems;
    int nNumbers[kSensorCheckNumbers] = {0, 0, 0};
    bool bWellFormed = parseSensorParameter(p_strRequest, vecItems) && vecItems.size() >= kSensorCheckNumbers;
    for (size_t i = 0; bWellFormed && i < kSensorCheckNumbers; ++i)
        bWellFormed = itemToNumber(vecItems[i], nNumbers[i]);
    if (!bWellFormed) {
        SNS_PRINT_IDS_REFUSED(p_strRequest);
        return -1;
    }

    SensorCheckRecord stRecord = {nNumbers[0], nNumbers[1], nNumbers[2], 0};
    const bool bRead = stRecord.nSecond == kSensorCheckRead;
    int nRet = ia_ioctrl_v2(ispChannelOf(m_nCameraID.load()), IA_CMD_SENSOR_CHECK,
                            bRead ? IA_CMD_OPT_GET : IA_CMD_OPT_SET, &stRecord);
    if (bRead) {
        char szAnswer[16];
        snprintf(szAnswer, sizeof szAnswer, "%d", stRecord.nAnswer);
        p_strRequest = szAnswer;
    }
    return nRet;
}
