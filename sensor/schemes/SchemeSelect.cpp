// Scheme and mode selection by the application: which scheme is in force and
// whether the sensor thread may switch schemes on its own.
#include "ISensorController.h"
#include "ZarnetTime.h"
#include "diag/SensorDiag.h"
#include "locking/ControllerLock.h"
#include "schemes/SwitchJournal.h"

namespace {

// Waits half a second, the step in which selections wait for a busy controller.
void waitHalfSecond() { ZarnetTime::wait(ZarnetTime(0, 500000)); }

}  // namespace

// Makes p_nScheme (a user scheme or the factory slot) the current scheme with a
// normal switch. Waits, holding the mutex, while a reset, restore or switch is
// under way; the busy test and the raising of switching_flag are one atomic
// step, so no other switch can start in between. False when the index is
// refused (also by the switch itself, when no scheme store exists).
bool ISensorController::setParamScheme(int p_nScheme) {
    SNS_LOCK_CONTROLLER();
    if (!SNS_CHECK_TEXT(p_nScheme >= 0 && static_cast<u32>(p_nScheme) <= m_stSysConf.nSchemeSum,
                        "p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum", "p_nScheme(%d)\n", p_nScheme)) {
        return false;
    }

    while (!m_nFlags.setIfClear(SNS_FLAGS_BUSY, switching_flag)) waitHalfSecond();
    m_pSwitchJournal->prepare(SWITCH_CAUSE_CLIENT, p_nScheme);
    // switch_to raises the flag again (no change) and lowers it at its end; a
    // switch refused before it began leaves the flag to us.
    if (SNS_SUCCESS != switch_to(p_nScheme, false)) {
        m_nFlags.clear(switching_flag);
        return false;
    }
    return true;
}

// The scheme in force: -1 before the first switch.
bool ISensorController::getParamScheme(int& p_nScheme) {
    SNS_LOCK_CONTROLLER();
    p_nScheme = m_nCurScheme.load();
    return true;
}

// Turns automatic switching off (0) or on (any other value). A value other than
// 0 and 1 is reported and stored as it is. Waits while the controller is busy.
bool ISensorController::setParamMode(int p_nMode) {
    SNS_LOCK_CONTROLLER();
    SNS_CHECK(0 == p_nMode || 1 == p_nMode, "p_nMode(%d)\n", p_nMode);
    while (m_nFlags.test(SNS_FLAGS_BUSY)) waitHalfSecond();
    m_nParamMode.store(p_nMode);
    return true;
}

bool ISensorController::getParamMode(int& p_nMode) {
    SNS_LOCK_CONTROLLER();
    p_nMode = m_nParamMode.load();
    return true;
}
