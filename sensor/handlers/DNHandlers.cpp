// Day/night key handlers: each key's new value is sent as part of a whole record
// (thresholds with sensitivity, or switching times) completed from the current scheme.
//
// They run on the caller's thread and take no lock.
#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

// Keys of the record fields, in field order.
const u32 kThrFieldKeys[] = {KEY_DTN_THR, KEY_NTD_THR, KEY_DN_SENSITIVITY};
const u32 kTimeFieldKeys[] = {KEY_DTN_H, KEY_DTN_M, KEY_NTD_H, KEY_NTD_M};

}  // namespace

// Thresholds: sends {145, 146, 154} with the caller's value in its own field and
// the current scheme's values in the others (0 where not stored). While the last
// saved parameters are being restored, reports success whatever the ISP answers.
int ISensorController::doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    const u32 nScheme = static_cast<u32>(m_nCurScheme.load());
    u32 nFields[3] = {0, 0, 0};
    for (u32 f = 0; f < 3; ++f) {
        if (p_nKey == kThrFieldKeys[f]) {
            nFields[f] = *static_cast<const u32*>(p_pVal);
        } else {
            getKeyValFromCache(nScheme, kThrFieldKeys[f], nFields[f]);
        }
    }
    dn_thr_st stThr = {nFields[0], nFields[1], nFields[2]};
    SNS_DBG_PLAIN("m_nCurScheme(%u) dn_thr_st.d2n_thr(%u) dn_thr_st.n2d_thr(%u)  dn_thr_st.dn_sensitivity(%u)\n",
                  nScheme, stThr.d2n_thr, stThr.n2d_thr, stThr.dn_sensitivity);
    int nRet = doIaCmd(p_nKey, p_nDir, &stThr);
    if (m_nFlags.test(restoring_flag)) return 0;
    return nRet;
}

// Switching times: sends {149, 150, 151, 152} with the caller's value in its own
// field (any key other than 149 to 151 counts as 152) and the current scheme's
// values in the others (0 where not stored). Returns the ISP result.
int ISensorController::doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    const u32 nScheme = static_cast<u32>(m_nCurScheme.load());
    u32 nOwnField = 3;
    for (u32 f = 0; f < 3; ++f) {
        if (p_nKey == kTimeFieldKeys[f]) nOwnField = f;
    }
    u32 nFields[4] = {0, 0, 0, 0};
    for (u32 f = 0; f < 4; ++f) {
        if (f == nOwnField) {
            nFields[f] = *static_cast<const u32*>(p_pVal);
        } else {
            getKeyValFromCache(nScheme, kTimeFieldKeys[f], nFields[f]);
        }
    }
    dn_time_st stTime = {nFields[0], nFields[1], nFields[2], nFields[3]};
    SNS_DBG_PLAIN(
        "m_nCurScheme(%u) dn_time_st.d2n_hour(%u) dn_time_st.d2n_min(%u) dn_time_st.n2d_hour(%u) "
        "dn_time_st.n2d_min(%u) \n",
        nScheme, stTime.d2n_hour, stTime.d2n_min, stTime.n2d_hour, stTime.n2d_min);
    return doIaCmd(p_nKey, p_nDir, &stTime);
}
