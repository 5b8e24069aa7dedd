// The sensor thread's pass: chooses the scheme by day/night state or by time of
// day and switches to it, about once a second.
#include "ISensorController.h"
#include "ZTDeviceTime.h"
#include "ZarnetTime.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "locking/ControllerLock.h"
#include "schemes/SwitchJournal.h"

namespace {

// Positions of a scheme's daily window in every scheme array.
const u32 kStartHourPos = 1;
const u32 kStartMinPos = 2;
const u32 kEndHourPos = 3;
const u32 kEndMinPos = 4;

// A time of day as hour x 100 + minute, compared unsigned.
u32 clockValue(s32 p_nHour, s32 p_nMinute) { return static_cast<u32>(p_nHour) * 100 + static_cast<u32>(p_nMinute); }

// Whether a window covers a time of day: start <= now < end, so a window that
// would run past midnight (start not below end) covers nothing.
bool windowCovers(u32 p_nStart, u32 p_nEnd, u32 p_nNow) { return p_nStart <= p_nNow && p_nNow < p_nEnd; }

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

    SensorSchemeDecision stDecision;
    decideScheme(stDecision, false);
    // The busy test and the raising of switching_flag in one atomic step.
    if (!stDecision.bSwitch || !bMaySwitch || !m_nFlags.setIfClear(SNS_FLAGS_BUSY, switching_flag)) return 0;
    m_pSwitchJournal->prepare(stDecision);

    // The switch raises the flag again (no change) and lowers it at its end; one
    // refused before it began (non-zero result) leaves the raised flag to us.
    auto finishSwitch = [this](int p_nRet) {
        if (SNS_SUCCESS != p_nRet) m_nFlags.clear(switching_flag);
        return p_nRet;
    };
    const int nScheme = stDecision.nScheme;
    if (SWITCH_KIND_LPR == stDecision.nKind) {
        finishSwitch(LPR_switch_to(nScheme));
    } else {
        SNS_DBG("SCHEME: auto switch_to(%d)\n", nScheme);
        if (SWITCH_KIND_FORCED == stDecision.nKind) {
            SNS_CHECK_TEXT(SNS_SUCCESS == finishSwitch(switch_to(nScheme, true)),
                           "SNS_SUCCESS == switch_to(nScheme, true)", "nScheme(%d)\n", nScheme);
        } else {
            SNS_CHECK_TEXT(SNS_SUCCESS == finishSwitch(switch_to(nScheme, false)), "SNS_SUCCESS == switch_to(nScheme)",
                           "nScheme(%d)\n", nScheme);
        }
    }
    // The LPR branches remember whether a window (1) or the fallback (0) made the switch.
    if (stDecision.bLprMode && SCHEME_MODE_TIME == stDecision.nSchemeMode) {
        m_nLastSchedule.store(static_cast<u32>(stDecision.nSchedule));
    }
    return 0;
}

// The rules of one pass, without its pause, gate and switch.
//
// Automatic switching off (m_nParamMode 0): nothing is read or chosen. The
// day/night rule (it wins over the time rule): state 0, or a failed query,
// selects scheme 0, any other state scheme 1; with fewer than two user schemes
// index 1 would be the factory slot, which the thread never makes current, so
// such a channel keeps scheme 0. The time rule: the first window covering the
// clock, else scheme 0. In LPR mode, outside every window the day/night state
// chooses as above and the scheme is applied with the day/night mode as 0 (no
// debug line); inside a window the switch is forced when the previous one was
// not made by a window (or none was made yet). A switch is asked for when the
// choice differs from the scheme in force, and in LPR mode also when the
// schedule result differs from the last one.
void ISensorController::decideScheme(SensorSchemeDecision& d, bool p_bListWindows, const u32* p_pClock,
                                     const std::vector<SensorSchemeWindow>* p_pWindows) {
    d.nParamMode = m_nParamMode.load();
    const bool bByDN = m_bSchemeByDN.load();
    const bool bByTime = m_bSchemeByTime.load();
    d.nSchemeMode = bByDN ? SCHEME_MODE_DAY_NIGHT : (bByTime ? SCHEME_MODE_TIME : SCHEME_MODE_FIXED);
    d.bLprMode = m_bLprMode.load();
    d.nSchemeSum = m_stSysConf.nSchemeSum;
    d.nLastSchedule = m_nLastSchedule.load();
    d.bBusy = m_nFlags.test(SNS_FLAGS_BUSY);
    d.bClock = false;
    d.stTime = SensorLocalTime{0, 0, 0, 0, 0, 0};
    d.nClock = 0;
    d.vecWindows.clear();
    d.bDNState = false;
    d.nDNState = 0;
    d.bDNStateRead = false;
    d.bSingleScheme = false;
    d.nScheme = -1;
    d.nSchedule = 0;
    d.bWindow = false;
    d.nWindowStart = 0;
    d.nWindowEnd = 0;
    d.bSwitch = false;
    d.nCause = SWITCH_CAUSE_DIRECT;
    d.nKind = SWITCH_KIND_NORMAL;
    d.nCurScheme = m_nCurScheme.load();

    if (0 == d.nParamMode) return;

    auto schemeByDNState = [this, &d]() {
        int state = 0;
        d.bDNState = true;
        d.bDNStateRead = getDNState(state);
        d.nDNState = state;
        d.bSingleScheme = 0 != state && m_stSysConf.nSchemeSum < 2;
        return 0 == state || d.bSingleScheme ? 0 : 1;
    };

    if (bByDN) {
        d.nScheme = schemeByDNState();
        d.nCause = SWITCH_CAUSE_DAY_NIGHT;
        d.nCurScheme = m_nCurScheme.load();
        d.bSwitch = d.nScheme != d.nCurScheme;
        return;
    }

    if (!bByTime) return;

    ZTTime stNow = ZTDeviceTime::getCurrentTime();
    if (p_pClock != nullptr) {
        stNow.hour = static_cast<int>(*p_pClock / 100);
        stNow.minute = static_cast<int>(*p_pClock % 100);
        stNow.second = 0;
    }
    d.bClock = true;
    d.stTime = SensorLocalTime{stNow.year, stNow.month, stNow.day, stNow.hour, stNow.minute, stNow.second};
    d.nClock = clockValue(stNow.hour, stNow.minute);
    int nScheme = 0;
    int nSchedule = 0;
    SNS_CHECK_TEXT(SNS_SUCCESS == judgeSchemeAt(d.nClock, nScheme, nSchedule, p_pWindows),
                   "SNS_SUCCESS == judgeCurScheme(nScheme, nSchedule)", "nScheme(%d)\n", nScheme);
    d.nScheme = nScheme;
    d.nSchedule = nSchedule;
    d.bWindow = schemeWindow(static_cast<u32>(nScheme), d.nWindowStart, d.nWindowEnd, p_pWindows);
    d.nCause = 1 == nSchedule ? SWITCH_CAUSE_TIME_WINDOW : SWITCH_CAUSE_NO_WINDOW;
    if (p_bListWindows) {
        for (u32 s = 0; s < m_stSysConf.nSchemeSum; ++s) {
            SensorSchemeWindow stWindow{s, 0, 0, false};
            if (!schemeWindow(s, stWindow.nStart, stWindow.nEnd, p_pWindows)) break;
            stWindow.bCovers = windowCovers(stWindow.nStart, stWindow.nEnd, d.nClock);
            d.vecWindows.push_back(stWindow);
        }
    }

    if (!d.bLprMode) {
        d.nCurScheme = m_nCurScheme.load();
        d.bSwitch = d.nScheme != d.nCurScheme;
        return;
    }

    if (1 == nSchedule) {
        d.nCurScheme = m_nCurScheme.load();
        d.bSwitch = !(static_cast<u32>(nSchedule) == d.nLastSchedule && d.nScheme == d.nCurScheme);
        // Coming from the fallback, or no switch yet: every value is sent.
        d.nKind = d.nLastSchedule == static_cast<u32>(nSchedule) ? SWITCH_KIND_NORMAL : SWITCH_KIND_FORCED;
        return;
    }

    d.nScheme = schemeByDNState();
    d.bWindow = schemeWindow(static_cast<u32>(d.nScheme), d.nWindowStart, d.nWindowEnd, p_pWindows);
    d.nCause = SWITCH_CAUSE_LPR_DAY_NIGHT;
    d.nKind = SWITCH_KIND_LPR;
    d.nCurScheme = m_nCurScheme.load();
    d.bSwitch = !(static_cast<u32>(nSchedule) == d.nLastSchedule && d.nScheme == d.nCurScheme);
}

// The first user scheme whose daily window (start <= now < end, as hour x 100 +
// minute, unsigned) covers the device time: nScheme = its index, nSchedule = 1.
// Without such a window nScheme = 0 and nSchedule = 0. Always SNS_SUCCESS.
int ISensorController::judgeCurScheme(int& nScheme, int& nSchedule) {
    const ZTTime stNow = ZTDeviceTime::getCurrentTime();
    return judgeSchemeAt(clockValue(stNow.hour, stNow.minute), nScheme, nSchedule);
}

int ISensorController::judgeSchemeAt(u32 p_nNow, int& nScheme, int& nSchedule,
                                     const std::vector<SensorSchemeWindow>* p_pWindows) {
    nSchedule = 0;
    u32 nStart = 0;
    u32 nEnd = 0;
    for (u32 s = 0; s < m_stSysConf.nSchemeSum && schemeWindow(s, nStart, nEnd, p_pWindows); ++s) {
        if (windowCovers(nStart, nEnd, p_nNow)) {
            nScheme = static_cast<int>(s);
            nSchedule = 1;
            return SNS_SUCCESS;
        }
    }
    nScheme = 0;
    return SNS_SUCCESS;
}

// Arrays too short to hold a window (or no store at all) have none.
bool ISensorController::schemeWindow(u32 p_nScheme, u32& p_nStart, u32& p_nEnd,
                                     const std::vector<SensorSchemeWindow>* p_pWindows) const {
    if (p_pWindows != nullptr) {
        if (p_nScheme >= m_stSysConf.nSchemeSum || p_nScheme >= p_pWindows->size()) return false;
        p_nStart = (*p_pWindows)[p_nScheme].nStart;
        p_nEnd = (*p_pWindows)[p_nScheme].nEnd;
        return true;
    }
    if (m_ppUserKeyVal == nullptr || m_nKeyValSum <= kEndMinPos || p_nScheme >= m_stSysConf.nSchemeSum) return false;
    const KeyVal* pScheme = m_ppUserKeyVal[p_nScheme];
    p_nStart = clockValue(pScheme[kStartHourPos].value, pScheme[kStartMinPos].value);
    p_nEnd = clockValue(pScheme[kEndHourPos].value, pScheme[kEndMinPos].value);
    return true;
}

// Reads the ISP's day/night state; true when the ISP answered.
bool ISensorController::getDNState(int& state) {
    return SNS_SUCCESS == doIaCmd(IA_CMD_DN_STATE, IA_CMD_OPT_GET, &state);
}
