// The sensor thread's pass: chooses the scheme by day/night state or by time of
// day and switches to it, about once a second.
#include "ISensorController.h"
#include "ZTDeviceTime.h"
#include "ZarnetTime.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "locking/ControllerLock.h"

namespace {

// Positions of a scheme's daily window in every scheme array.
const u32 kStartHourPos = 1;
const u32 kStartMinPos = 2;
const u32 kEndHourPos = 3;
const u32 kEndMinPos = 4;

// A time of day as hour x 100 + minute, compared unsigned.
u32 clockValue(s32 p_nHour, s32 p_nMinute) { return static_cast<u32>(p_nHour) * 100 + static_cast<u32>(p_nMinute); }

}  // namespace

// One pass of the sensor thread; always 0.
//
// The decision and the switch run under the controller's pass gate, taken
// without waiting; when a client operation holds it the pass is skipped, so a
// switch never interleaves with a client that applies or records values, and
// the scheme arrays and the current scheme are read consistently. While a reset
// runs, the reset's thread holds the gate (the direct pass inside its init runs
// on that very thread), so no attempt is made and the pass switches nothing.
int ISensorController::sensorThread() {
    if (!m_nFlags.test(resetting_flag)) ZarnetTime::wait(ZarnetTime(1, 0));

    const bool bMaySwitch = !m_nFlags.test(resetting_flag);
    PassLock objLock(*this, bMaySwitch);
    if (bMaySwitch && !objLock.held()) return 0;

    if (0 == m_nParamMode.load()) return 0;

    // The busy test and the raising of switching_flag in one atomic step.
    auto startSwitch = [this, bMaySwitch]() {
        return bMaySwitch && m_nFlags.setIfClear(SNS_FLAGS_BUSY, switching_flag);
    };
    // The switch raises the flag again (no change) and lowers it at its end; one
    // refused before it began (non-zero result) leaves the raised flag to us.
    auto finishSwitch = [this](int p_nRet) {
        if (SNS_SUCCESS != p_nRet) m_nFlags.clear(switching_flag);
        return p_nRet;
    };
    auto normalSwitch = [&](int p_nScheme) {
        SNS_CHECK_TEXT(SNS_SUCCESS == finishSwitch(switch_to(p_nScheme, false)), "SNS_SUCCESS == switch_to(nScheme)",
                       "nScheme(%d)\n", p_nScheme);
    };
    // Day/night state 0 (or a failed query) selects scheme 0, any other state
    // scheme 1. With fewer than two user schemes, index 1 is the factory slot,
    // which the thread never makes current: such a channel keeps scheme 0.
    auto schemeByDNState = [this]() {
        int state = 0;
        getDNState(state);
        return 0 == state || m_stSysConf.nSchemeSum < 2 ? 0 : 1;
    };

    int nScheme = 0;
    int nSchedule = 0;

    if (m_bSchemeByDN.load()) {
        nScheme = schemeByDNState();
        if (nScheme == m_nCurScheme.load() || !startSwitch()) return 0;
        SNS_DBG("SCHEME: auto switch_to(%d)\n", nScheme);
        normalSwitch(nScheme);
        return 0;
    }

    if (!m_bSchemeByTime.load()) return 0;

    nSchedule = 0;
    SNS_CHECK(SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule), "nScheme(%d)\n", nScheme);

    if (!m_bLprMode.load()) {
        // Outside every window this selects scheme 0.
        if (nScheme == m_nCurScheme.load() || !startSwitch()) return 0;
        SNS_DBG("SCHEME: auto switch_to(%d)\n", nScheme);
        normalSwitch(nScheme);
        return 0;
    }

    // LPR mode: m_nLastSchedule tells whether the previous switch was made by a
    // window (1) or by the day/night fallback (0); 255 means none yet.
    const u32 nLastSchedule = m_nLastSchedule.load();
    if (1 == nSchedule) {
        if (static_cast<u32>(nSchedule) == nLastSchedule && nScheme == m_nCurScheme.load()) return 0;
        if (!startSwitch()) return 0;
        SNS_DBG("SCHEME: auto switch_to(%d)\n", nScheme);
        if (nLastSchedule == static_cast<u32>(nSchedule)) {
            normalSwitch(nScheme);
        } else {
            // Coming from the fallback, or no switch yet: send every value.
            SNS_CHECK_TEXT(SNS_SUCCESS == finishSwitch(switch_to(nScheme, true)),
                           "SNS_SUCCESS == switch_to(nScheme, true)", "nScheme(%d)\n", nScheme);
        }
        m_nLastSchedule.store(static_cast<u32>(nSchedule));
        return 0;
    }

    nScheme = schemeByDNState();
    if (static_cast<u32>(nSchedule) == nLastSchedule && nScheme == m_nCurScheme.load()) return 0;
    if (!startSwitch()) return 0;
    finishSwitch(LPR_switch_to(nScheme));
    m_nLastSchedule.store(static_cast<u32>(nSchedule));
    return 0;
}

// The first user scheme whose daily window (start <= now < end, as hour x 100 +
// minute, unsigned) covers the device time: nScheme = its index, nSchedule = 1.
// Without such a window nScheme = 0 and nSchedule = 0. Always SNS_SUCCESS.
int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    const ZTTime stNow = ZTDeviceTime::getCurrentTime();
    const u32 nNow = clockValue(stNow.hour, stNow.minute);
    nSchedule = 0;

    // Arrays too short to hold a window (or no store at all) cover nothing.
    if (m_ppUserKeyVal != nullptr && m_nKeyValSum > kEndMinPos) {
        for (u32 s = 0; s < m_stSysConf.nSchemeSum; ++s) {
            const KeyVal* pScheme = m_ppUserKeyVal[s];
            const u32 nStart = clockValue(pScheme[kStartHourPos].value, pScheme[kStartMinPos].value);
            const u32 nEnd = clockValue(pScheme[kEndHourPos].value, pScheme[kEndMinPos].value);
            if (nStart <= nNow && nNow < nEnd) {
                nScheme = static_cast<int>(s);
                nSchedule = 1;
                return SNS_SUCCESS;
            }
        }
    }
    nScheme = 0;
    return SNS_SUCCESS;
}

// Reads the ISP's day/night state; true when the ISP answered.
bool ISensorController::getDNState(int& state) {
    return SNS_SUCCESS == doIaCmd(IA_CMD_DN_STATE, IA_CMD_OPT_GET, &state);
}
