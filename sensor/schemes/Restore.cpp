// Restores: a key's recorded value, the exposure and focus modes, or the
// current scheme's last saved file, put back into effect on the ISP.
#include "ISensorController.h"
#include "SensorFile.h"
#include "diag/SensorDiag.h"
#include "locking/ControllerLock.h"

// Sends the current scheme's recorded value of p_nKey again, in force mode,
// whatever the ISP holds now; nothing is recorded. Returns the result of
// setParameters, or -1 when the current scheme does not hold the key.
int ISensorController::restore(int p_nKey) {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("p_nKey(%d)\n", p_nKey);

    // Before the first switch there is no current scheme, so no key is held.
    const int nCurScheme = m_nCurScheme.load();
    int nPos = -1;
    if (m_ppUserKeyVal != nullptr && nCurScheme >= 0 && static_cast<u32>(nCurScheme) <= m_stSysConf.nSchemeSum) {
        const KeyVal* pScheme = m_ppUserKeyVal[nCurScheme];
        for (u32 i = 0; i < m_nKeyValSum; ++i) {
            if (pScheme[i].key == static_cast<u32>(p_nKey)) {
                nPos = static_cast<int>(i);
                break;
            }
        }
    }
    if (!SNS_CHECK(-1 != nPos, "restore key(%d) failed! make sure it is sensor ui key \n", p_nKey)) return -1;
    return setParameters(&m_ppUserKeyVal[nCurScheme][nPos], 1, false);
}

// Restores the exposure mode, then (only when that worked) the focus mode; true
// when both worked. Each restore takes the mutex on its own.
bool ISensorController::restoreAeMode() {
    if (0 != restore(KEY_EXPOSE_MODE)) return false;
    return 0 == restore(KEY_AUTO_FOCUS_MODE);
}

// Reloads the current scheme's file and applies it in compare-and-record mode,
// so exactly the values changed since the last save return to their saved ones,
// on the ISP and in memory. True when there is no file to go back to (the
// factory slot or no scheme is current) or every key applied; false when the
// file could not be read (nothing applied) or a handler failed.
//
// The mutex is taken before the current scheme is read, so that a switch can
// not come between choosing the file and applying it.
bool ISensorController::resetToLastParameters() {
    SNS_DBG("\n");
    SNS_LOCK_CONTROLLER();

    const int nCurScheme = m_nCurScheme.load();
    if (static_cast<u32>(nCurScheme) >= m_stSysConf.nSchemeSum) return true;

    char szTmp[kSchemePathSize];
    formatSchemeFileName(nCurScheme, szTmp);

    m_nFlags.set(restoring_flag);
    if (!SNS_CHECK(SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum), "szTmp(%s), m_nKeyValSum(%d)\n",
                   szTmp, static_cast<int>(m_nKeyValSum))) {
        m_nFlags.clear(restoring_flag);
        return false;
    }
    const int nRet = setParameters(m_pstKeyValTmp, m_nKeyValSum, true);
    m_nFlags.clear(restoring_flag);
    return SNS_SUCCESS == nRet;
}
