// The internal scheme switches: make a scheme current and put its values into effect.
//
// They run under m_objMutex (client and reset callers) or in the sensor thread
// without it; switching_flag, set for the whole switch, is what keeps them apart
// from other switches. The callers test the busy mask before they switch. Each
// switch ends by recording itself in the switch journal, while the flag still
// keeps other switches out.
#include <cstring>

#include "ISensorController.h"
#include "diag/SensorDiag.h"
#include "schemes/SwitchJournal.h"

namespace {

// Whether an index names a slot of the store: a user scheme or the factory slot.
bool isStoreIndex(int p_nScheme, const KeyVal* const* p_ppStore, u32 p_nSchemeSum) {
    return p_ppStore != nullptr && p_nScheme >= 0 && static_cast<u32>(p_nScheme) <= p_nSchemeSum;
}

}  // namespace

// Makes p_nScheme current. A normal switch sends only the values that differ
// from the previous scheme and records them; a forced one sends every value and
// records nothing. Returns 0; -1 (nothing changed) for an index outside the store.
int ISensorController::switch_to(int p_nScheme, bool p_bForce) {
    SNS_DBG("switch_to(): %d -> %d\n", m_nCurScheme.load(), p_nScheme);
    if (!SNS_CHECK_TEXT(isStoreIndex(p_nScheme, m_ppUserKeyVal, m_stSysConf.nSchemeSum),
                        "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n", p_nScheme)) {
        m_pSwitchJournal->dropPending();
        return -1;
    }
    m_nFlags.set(switching_flag);
    const int nFrom = m_nCurScheme.load();
    const u32 nSchemeMode = schemeModeInForce();
    const u32 nKeysBefore = m_nKeysSent.load(std::memory_order_relaxed);
    m_nLastScheme.store(nFrom);
    m_nCurScheme.store(p_nScheme);
    int nRet = SNS_SUCCESS;
    if (p_bForce) {
        nRet = setParameters(m_ppUserKeyVal[p_nScheme], m_nKeyValSum, false);
    } else {
        nRet = setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true);
        SNS_CHECK_TEXT(SNS_SUCCESS == nRet,
                       "SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)",
                       "m_nCurScheme(%d) m_nKeyValSum(%d)\n", m_nCurScheme.load(), static_cast<int>(m_nKeyValSum));
    }
    journalSwitch(nFrom, p_nScheme, p_bForce ? SWITCH_KIND_FORCED : SWITCH_KIND_NORMAL, nSchemeMode, nKeysBefore, nRet);
    m_nFlags.clear(switching_flag);
    return 0;
}

// Makes p_nScheme current and sends all its values with the day/night mode
// (key 144) as 0, from a copy: the stored scheme is not changed. Returns 0; -1
// (nothing changed) for an index outside the store.
int ISensorController::LPR_switch_to(int p_nScheme) {
    // Without its working copy (its allocation failed and was reported) there is nothing to send from.
    if (!SNS_CHECK_TEXT(isStoreIndex(p_nScheme, m_ppUserKeyVal, m_stSysConf.nSchemeSum),
                        "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n", p_nScheme) ||
        m_pstKeyValCopy == nullptr) {
        m_pSwitchJournal->dropPending();
        return -1;
    }
    m_nFlags.set(switching_flag);
    const int nFrom = m_nCurScheme.load();
    const u32 nSchemeMode = schemeModeInForce();
    const u32 nKeysBefore = m_nKeysSent.load(std::memory_order_relaxed);
    m_nLastScheme.store(nFrom);
    m_nCurScheme.store(p_nScheme);
    // The copy has room for kFactoryCapacity entries, which bounds every scheme.
    const u32 nCount = m_nKeyValSum < kFactoryCapacity ? m_nKeyValSum : kFactoryCapacity;
    memcpy(m_pstKeyValCopy, m_ppUserKeyVal[p_nScheme], nCount * sizeof(KeyVal));
    for (u32 i = 0; i < nCount; ++i) {
        if (m_pstKeyValCopy[i].key == KEY_DN_MODE) {
            m_pstKeyValCopy[i].value = 0;
            break;
        }
    }
    const int nRet = setParameters(m_pstKeyValCopy, nCount, false);
    journalSwitch(nFrom, p_nScheme, SWITCH_KIND_LPR, nSchemeMode, nKeysBefore, nRet);
    m_nFlags.clear(switching_flag);
    return 0;
}
