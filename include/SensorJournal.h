// Records of the scheme switch journal and of the sensor thread's decision, and
// the names tools print for their codes.
//
// ISensorController::getSwitchJournal delivers the latest switches of a channel
// (SensorSwitchEntry), ISensorController::getSchemeDecision what the sensor
// thread would decide at this moment (SensorSchemeDecision).
#ifndef SENSOR_SENSORJOURNAL_H
#define SENSOR_SENSORJOURNAL_H

#include <vector>

#include "SensorExport.h"
#include "SensorTypes.h"

// Switches the journal keeps: the latest ones, older ones are dropped.
static const u32 kSwitchJournalEntries = 64;

// Why a switch was made.
enum SensorSwitchCause : u32 {
    SWITCH_CAUSE_DIRECT = 0,     // switch_to or LPR_switch_to called directly, by none of the operations below
    SWITCH_CAUSE_TIME_WINDOW,    // sensor thread, time rule: the chosen scheme's window covers the clock
    SWITCH_CAUSE_NO_WINDOW,      // sensor thread, time rule: no window covers the clock, so scheme 0
    SWITCH_CAUSE_DAY_NIGHT,      // sensor thread, day/night rule: the ISP's day/night state
    SWITCH_CAUSE_LPR_DAY_NIGHT,  // sensor thread, LPR time rule outside every window: the day/night state
    SWITCH_CAUSE_CLIENT,         // setParamScheme
    SWITCH_CAUSE_STARTUP,        // init: a fixed or day/night-driven channel starts in scheme 0
    SWITCH_CAUSE_RESET,          // resetParameters: the factory values, and scheme 0 at its end
};

// How a switch put the scheme's values into effect.
enum SensorSwitchKind : u32 {
    SWITCH_KIND_NORMAL = 0,  // the values that differ from the previous scheme, recorded
    SWITCH_KIND_FORCED,      // every value, nothing recorded
    SWITCH_KIND_LPR,         // every value, the day/night mode (key 144) as 0
    SWITCH_KIND_INDEX_ONLY,  // the scheme made current without sending anything (the end of a factory reset)
};

// The channel's scheme choice (key 8000 of scheme 0); day/night wins when both are set.
enum SensorSchemeMode : u32 {
    SCHEME_MODE_FIXED = 0,
    SCHEME_MODE_TIME = 1,
    SCHEME_MODE_DAY_NIGHT = 2,
};

// The device's local time as the platform clock gives it.
struct SensorLocalTime {
    s32 nYear;
    s32 nMonth;
    s32 nDay;
    s32 nHour;
    s32 nMinute;
    s32 nSecond;
};

// One switch. Times of day and windows are hour x 100 + minute (1830 is 18:30),
// as the time rule compares them.
struct SensorSwitchEntry {
    u32 nNumber;             // 1 for the channel's first switch, then counting on; a gap is a switch no longer kept
    SensorLocalTime stTime;  // when the switch was made
    s32 nFrom;               // the scheme in force before (-1 none)
    s32 nTo;                 // the scheme made current
    u32 nCause;              // SensorSwitchCause
    u32 nKind;               // SensorSwitchKind
    u32 nSchemeMode;         // SensorSchemeMode in force when the switch began
    bool bLprMode;           // the channel runs in LPR mode
    // Inputs of the cause; each is there only when its flag says so.
    bool bClock;   // the time rule read the clock: nClock
    bool bWindow;  // the chosen scheme's window: nWindowStart to nWindowEnd, and whether it covers nClock
    bool bWindowCovers;
    bool bDNState;      // the day/night state was queried: nDNState, and whether the ISP answered
    bool bDNStateRead;  // false: the query failed, and the rule took state 0
    u32 nClock;
    u32 nWindowStart;
    u32 nWindowEnd;
    s32 nDNState;
    s32 nRequested;  // the scheme a client asked for (SWITCH_CAUSE_CLIENT), else -1
    // What the switch did.
    u32 nKeysSent;    // keys handed to the ISP (the failing key included)
    s32 nResult;      // 0, or the negated key of the first key whose handler failed
    u32 nFailingKey;  // that key, or 0
};

// One user scheme's daily window against the clock.
struct SensorSchemeWindow {
    u32 nScheme;
    u32 nStart;
    u32 nEnd;
    bool bCovers;  // start <= clock < end (a window whose start is not below its end covers nothing)
};

// What one pass of the sensor thread would decide now, and from what.
struct SensorSchemeDecision {
    s32 nParamMode;   // 0: the thread switches nothing (setParamMode)
    u32 nSchemeMode;  // SensorSchemeMode
    bool bLprMode;
    u32 nSchemeSum;     // user schemes
    s32 nCurScheme;     // the scheme in force
    u32 nLastSchedule;  // LPR mode: 1 when the last switch came from a window, 0 from the fallback, 255 none yet
    bool bBusy;         // a reset, restore or switch is under way: the pass would wait for a later one
    // The rule's inputs; each is there only when its flag says so.
    bool bClock;  // the time rule reads the clock
    SensorLocalTime stTime;
    u32 nClock;
    std::vector<SensorSchemeWindow> vecWindows;  // time rule: every user scheme's window, in index order
    bool bDNState;                               // the rule queries the day/night state
    s32 nDNState;
    bool bDNStateRead;
    bool bSingleScheme;  // day/night state non-zero, but with fewer than two user schemes scheme 0 is kept
    // The choice.
    s32 nScheme;    // the scheme the rule chooses; -1 when no rule applies (switching off, fixed mode)
    s32 nSchedule;  // 1 when a window chose it
    bool bWindow;   // the chosen scheme's window
    u32 nWindowStart;
    u32 nWindowEnd;
    bool bSwitch;  // the rule asks for a switch (otherwise its choice is already in force)
    u32 nCause;    // SensorSwitchCause of that switch
    u32 nKind;     // SensorSwitchKind of that switch
};

// Names of the codes above, as tools print them ("time-window", "forced",
// "day-night", ...); "unknown" for a code without one.
SNS_EXPORT const char* sensorSwitchCauseName(u32 p_nCause);
SNS_EXPORT const char* sensorSwitchKindName(u32 p_nKind);
SNS_EXPORT const char* sensorSchemeModeName(u32 p_nMode);

#endif
