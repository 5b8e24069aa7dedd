// Parameter application: puts an array of values into effect key by key, and
// records them in the current scheme.
#include <cstdio>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "params/KeyCmdMap.h"

namespace {

const int kThermalCameraID = 2;

// The scheme mode key's value as stored in the other schemes: 1 by time, 2 by day/night, else 0 (fixed).
u32 schemeModeOf(s32 p_nVal) { return p_nVal == 1 || p_nVal == 2 ? static_cast<u32>(p_nVal) : 0; }

// The row used for a key missing from the map: sent to the ISP as the command of the same number.
void fillSubstituteRow(u32 p_nKey, keycmd& p_stKeyCmd) {
    p_stKeyCmd = keycmd();
    p_stKeyCmd.key = p_nKey;
    p_stKeyCmd.ia_cmd = p_nKey;
    p_stKeyCmd.func = &ISensorController::doIaCmd;
    snprintf(p_stKeyCmd.key_name, sizeof(p_stKeyCmd.key_name), "%s", "unknow key");
    snprintf(p_stKeyCmd.func_name, sizeof(p_stKeyCmd.func_name), "%s", "ISensorController::doIaCmd");
}

// Handler results that get an error line of their own.
bool isReportedFailure(int p_nRet) { return p_nRet == -1 || p_nRet == -4 || p_nRet == -5; }

}  // namespace

// The channel's scheme choice from the value of key 8000 in scheme 0: the mode
// flags, and key 8000 of the other user schemes (1 by time, 2 by day/night,
// else 0). Scheme 0's own entry is the caller's.
void ISensorController::setSchemeModeOfChannel(s32 p_nValue) {
    const u32 nMode = schemeModeOf(p_nValue);
    m_bSchemeByTime.store(nMode == 1);
    m_bSchemeByDN.store(nMode == 2);
    for (u32 s = 1; s < m_stSysConf.nSchemeSum; ++s) setKeyValToCache(s, KEY_SCHEME_MODE, nMode, true);
}

// Applies p_nKeyValNum entries in order. With p_bCache (compare-and-record) an
// entry already in force is skipped and every other one is recorded in the
// current scheme; without it (force) every entry is applied and none recorded.
// Handlers get a pointer to the entry's value and may change it. Returns 0, or
// the negated key of the first entry whose handler failed (that entry and the
// rest are neither applied nor recorded). Takes no lock.
int ISensorController::setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bCache) {
    for (u32 i = 0; i < p_nKeyValNum; ++i) {
        KeyVal& stEntry = p_pKeyval[i];
        const u32 nKey = stEntry.key;
        const int nCurScheme = m_nCurScheme.load();
        const bool bCamera2 = m_nCameraID.load() == kThermalCameraID;

        if (p_bCache && isKeyValSame(stEntry)) {
            SNS_DBG("ignore, (%u,%u) is newest, m_nFlags.switching_flag(%d), m_nLastScheme(%d), m_nCurScheme(%d)!!!\n",
                    nKey, static_cast<u32>(stEntry.value), m_nFlags.test(switching_flag) ? 1 : 0, m_nLastScheme.load(),
                    nCurScheme);
            continue;
        }

        if (nKey == KEY_SCHEME_MODE) {
            // The mode that counts is scheme 0's; the other user schemes follow it.
            if (nCurScheme == 0) setSchemeModeOfChannel(stEntry.value);
        } else if (sensorKeyHasFlag(nKey, KF_NEVER_SENT)) {
            // Stored only.
        } else if (bCamera2 && sensorKeyHasFlag(nKey, KF_CAMERA2_DIRECT)) {
            // The key's handler without the map; its result is not looked at.
            countKeySent();
            (this->*keyListHandler(nKey))(nKey, 0, &stEntry.value);
        } else if (bCamera2 && sensorKeyHasFlag(nKey, KF_CAMERA2_VIDEO_ONLY)) {
            // The video stream module only; its result is not looked at.
            notifyToVideo(static_cast<int>(nKey), stEntry.value);
        } else {
            bool bApply = true;
            if (m_bSchemeByDN.load() && sensorKeyHasFlag(nKey, KF_DAY_NIGHT_SHARED)) {
                // Scheme 1 keeps scheme 0's day/night settings; it exists only as a user scheme.
                if (nCurScheme != 0) {
                    bApply = false;
                } else if (m_stSysConf.nSchemeSum > 1) {
                    setKeyValToCache(1, nKey, static_cast<u32>(stEntry.value), true);
                }
            }
            if (bApply) {
                keycmd stKeyCmdTmp{};
                if (!SNS_CHECK_TEXT(-1 != findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp),
                                    "-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)",
                                    "p_pKeyval[%u].key(%u)", i, nKey)) {
                    SNS_DBG_PLAIN_C(32, "not find (%d) \n", static_cast<int>(nKey));
                    fillSubstituteRow(nKey, stKeyCmdTmp);
                }
                SNS_DBG_PLAIN_C(31, "====================== set %s (%d,%d) func:%s ia_cmd:%d =====================\n",
                                stKeyCmdTmp.key_name, static_cast<int>(stKeyCmdTmp.key), stEntry.value,
                                stKeyCmdTmp.func_name, static_cast<int>(stKeyCmdTmp.ia_cmd));
                if (stKeyCmdTmp.func != nullptr) {
                    countKeySent();
                    int nRet = (this->*stKeyCmdTmp.func)(stKeyCmdTmp.ia_cmd, 0, &stEntry.value);
                    if (nRet != 0) {
                        if (isReportedFailure(nRet)) {
                            SNS_ERR("set %s (%d,%d) func:%s ia_cmd:%d ~~~failed ia_ret=%d\n", stKeyCmdTmp.key_name,
                                    static_cast<int>(stKeyCmdTmp.key), stEntry.value, stKeyCmdTmp.func_name,
                                    static_cast<int>(stKeyCmdTmp.ia_cmd), nRet);
                        }
                        return -static_cast<int>(stKeyCmdTmp.key);
                    }
                }
            }
        }

        if (p_bCache) {
            int nRet =
                setKeyValToCache(static_cast<u32>(m_nCurScheme.load()), nKey, static_cast<u32>(stEntry.value), false);
            if (nRet == -1) {
                SNS_DBG(
                    "SET_KEY_VAL FAILED, m_nCurScheme(%d), p_pKeyval[%d].key(%d), p_pKeyval[%d].value(%d),  "
                    "maybe jixin\n",
                    m_nCurScheme.load(), static_cast<int>(i), static_cast<int>(nKey), static_cast<int>(i),
                    stEntry.value);
            }
        }
    }
    SNS_PRINT("\n");
    return 0;
}
