// The live trace of sensorctl: each ISP call and video notification as it
// happens, named by key ("isp set Brightness(34)=60"), records summarised
// unless the full form is asked for, the sensor thread's periodic reads left
// out when asked, and the tool's own look-ups (QuietLookup) never shown.
//
// Threads: the listener runs on whichever thread records an event; the
// settings are atomics.
#ifndef SENSORCTL_TRACE_H
#define SENSORCTL_TRACE_H

#include <string>

#include "HostControls.h"

namespace sensorctl {

struct TraceSettings {
    bool bOn = false;
    bool bFull = false;       // every word of every record
    bool bQuietPoll = false;  // no reads made by threads other than the tool's (the sensor thread's polls)
};
void setTrace(const TraceSettings& p_stSettings);
// Holds the trace lines back (p_bHold true) until the names they are shown with
// are known, then prints them in order (false). Main thread.
void holdTrace(bool p_bHold);
TraceSettings traceSettings();

// The trace line of an event: "isp set Brightness(34)=60", "isp get command DayNightState(153) -> 0",
// "isp set SensorFrameRate(2497) via command 2464=27" (a key by its id, the
// command where its number differs), "isp range MaxShutter(49) -> kind 0
// default 2 items 1 2 3", "video Mirror(2384)=1"; " rc=N"
// when the call failed; with p_bFull the channel, the option and every word of
// the record follow (" ch=0 opt=0 words=60").
std::string traceLine(const host::TraceEvent& p_stEvent, bool p_bFull);

}  // namespace sensorctl

#endif
