// Why the channel is in its scheme: the journal of the switches made, and the
// decision the sensor thread would make now.
#include "ISensorController.h"
#include "locking/ControllerLock.h"
#include "schemes/SwitchJournal.h"

u32 ISensorController::schemeModeInForce() const {
    if (m_bSchemeByDN.load()) return SCHEME_MODE_DAY_NIGHT;
    return m_bSchemeByTime.load() ? SCHEME_MODE_TIME : SCHEME_MODE_FIXED;
}

// Called by the switch itself, after its values were sent and before it lowers
// switching_flag: the keys sent are the handler calls since p_nKeysBefore.
void ISensorController::journalSwitch(int p_nFrom, int p_nTo, u32 p_nKind, u32 p_nSchemeMode, u32 p_nKeysBefore,
                                      int p_nResult) {
    SwitchJournal::Outcome stOutcome;
    stOutcome.nFrom = p_nFrom;
    stOutcome.nTo = p_nTo;
    stOutcome.nKind = p_nKind;
    stOutcome.nSchemeMode = p_nSchemeMode;
    stOutcome.bLprMode = m_bLprMode.load();
    stOutcome.nKeysSent = m_nKeysSent.load(std::memory_order_relaxed) - p_nKeysBefore;
    stOutcome.nResult = p_nResult;
    m_pSwitchJournal->record(stOutcome);
}

bool ISensorController::getSwitchJournal(std::vector<SensorSwitchEntry>& p_vecEntries) const {
    m_pSwitchJournal->read(p_vecEntries);
    return true;
}

// Holds the mutex and the pass gate, as a client that reads the schemes does:
// the sensor thread's pass cannot run meanwhile, so the decision is the one its
// next pass makes from the same state.
bool ISensorController::getSchemeDecision(SensorSchemeDecision& p_stDecision) {
    SNS_LOCK_CONTROLLER();
    decideScheme(p_stDecision, true);
    return true;
}

bool ISensorController::getSchemeDecisionAt(u32 p_nClock, const std::vector<SensorSchemeWindow>* p_pWindows,
                                            SensorSchemeDecision& p_stDecision) {
    if (p_nClock / 100 > 23 || p_nClock % 100 > 59) return false;
    SNS_LOCK_CONTROLLER();
    decideScheme(p_stDecision, true, &p_nClock, p_pWindows);
    return true;
}
