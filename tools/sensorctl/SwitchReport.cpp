// Text and JSON lines of the switch journal and of the sensor thread's decision.
#include "SwitchReport.h"

#include <cstdio>

namespace sensorctl {

namespace {

using nlohmann::json;

// A time of day or window end as the time rule holds it (hour x 100 + minute).
std::string clockText(u32 p_nValue) {
    char text[24];
    snprintf(text, sizeof text, "%02u:%02u", p_nValue / 100, p_nValue % 100);
    return text;
}

std::string windowText(u32 p_nStart, u32 p_nEnd) { return clockText(p_nStart) + "-" + clockText(p_nEnd); }

std::string timeText(const SensorLocalTime& p_stTime) {
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p_stTime.nYear, p_stTime.nMonth, p_stTime.nDay,
             p_stTime.nHour, p_stTime.nMinute, p_stTime.nSecond);
    return text;
}

std::string dnStateText(s32 p_nState, bool p_bRead) {
    return "day/night state " + std::to_string(p_nState) + (p_bRead ? "" : " (query failed, taken as 0)");
}

// What set the switch off, with its inputs.
std::string causeInputs(const SensorSwitchEntry& e) {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    switch (e.nCause) {
        case SWITCH_CAUSE_CLIENT:
            add("setParamScheme(" + std::to_string(e.nRequested) + ")");
            break;
        case SWITCH_CAUSE_STARTUP:
            add("init");
            break;
        case SWITCH_CAUSE_RESET:
            add("resetParameters");
            break;
        case SWITCH_CAUSE_DIRECT:
            add(e.nKind == SWITCH_KIND_LPR ? "LPR_switch_to" : "switch_to");
            break;
        default:
            break;
    }
    if (e.bClock) add("clock " + clockText(e.nClock));
    if (e.bWindow) {
        add("window " + windowText(e.nWindowStart, e.nWindowEnd) + (e.bWindowCovers ? "" : " (not covering)"));
    }
    if (e.bDNState) add(dnStateText(e.nDNState, e.bDNStateRead));
    return text;
}

std::string keyLabel(u32 p_nKey, const KeyNamer& p_fnName) {
    return p_fnName ? p_fnName(p_nKey) : std::to_string(p_nKey);
}

// The name alone of a label "Name(34)"; empty for a bare number.
std::string keyName(u32 p_nKey, const KeyNamer& p_fnName) {
    const std::string label = keyLabel(p_nKey, p_fnName);
    const std::string suffix = "(" + std::to_string(p_nKey) + ")";
    if (label.size() <= suffix.size() || label.compare(label.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    return label.substr(0, label.size() - suffix.size());
}

std::string resultText(const SensorSwitchEntry& e, const KeyNamer& p_fnName) {
    if (e.nResult == 0) return "ok";
    return "failed at key " + keyLabel(e.nFailingKey, p_fnName) + " (result " + std::to_string(e.nResult) + ")";
}

}  // namespace

std::vector<std::string> journalTextLines(const std::vector<SensorSwitchEntry>& p_vecEntries,
                                          const KeyNamer& p_fnName) {
    std::vector<std::string> lines;
    for (const SensorSwitchEntry& e : p_vecEntries) {
        std::string inputs = causeInputs(e);
        lines.push_back("#" + std::to_string(e.nNumber) + " " + timeText(e.stTime) + " " + std::to_string(e.nFrom) +
                        " -> " + std::to_string(e.nTo) + " " + sensorSwitchCauseName(e.nCause) +
                        (inputs.empty() ? "" : " " + inputs) + "; mode " + sensorSchemeModeName(e.nSchemeMode) +
                        (e.bLprMode ? " (LPR)" : "") + ", " + sensorSwitchKindName(e.nKind) + ", keys " +
                        std::to_string(e.nKeysSent) + ", " + resultText(e, p_fnName));
    }
    return lines;
}

json journalEntryJson(const SensorSwitchEntry& e, const KeyNamer& p_fnName) {
    json o;
    o["number"] = e.nNumber;
    o["time"] = timeText(e.stTime);
    o["from"] = e.nFrom;
    o["to"] = e.nTo;
    o["cause"] = sensorSwitchCauseName(e.nCause);
    o["clock"] = e.bClock ? json(clockText(e.nClock)) : json();
    o["window"] = e.bWindow ? json(windowText(e.nWindowStart, e.nWindowEnd)) : json();
    o["window_covers"] = e.bWindow ? json(e.bWindowCovers) : json();
    o["dn_state"] = e.bDNState ? json(e.nDNState) : json();
    o["dn_state_read"] = e.bDNState ? json(e.bDNStateRead) : json();
    o["requested"] = e.nCause == SWITCH_CAUSE_CLIENT ? json(e.nRequested) : json();
    o["mode"] = sensorSchemeModeName(e.nSchemeMode);
    o["lpr"] = e.bLprMode;
    o["kind"] = sensorSwitchKindName(e.nKind);
    o["keys_sent"] = e.nKeysSent;
    o["result"] = e.nResult;
    o["failing_key"] = e.nResult != 0 ? json(e.nFailingKey) : json();
    const std::string name = e.nResult != 0 ? keyName(e.nFailingKey, p_fnName) : std::string();
    o["failing_key_name"] = name.empty() ? json() : json(name);
    return o;
}

std::string decisionSummary(const SensorSchemeDecision& d) {
    if (d.nParamMode == 0) return "no switch: automatic switching is off (mode 0)";
    if (d.nScheme < 0) return "no switch: the scheme mode is fixed";
    if (!d.bSwitch) return "no switch: scheme " + std::to_string(d.nScheme) + " is in force";
    return "switch " + std::to_string(d.nCurScheme) + " -> " + std::to_string(d.nScheme) + " (" +
           sensorSwitchCauseName(d.nCause) + ", " + sensorSwitchKindName(d.nKind) + ")" +
           (d.bBusy ? ", once the switch, restore or reset under way has ended" : "");
}

std::vector<std::string> decisionTextLines(const SensorSchemeDecision& d) {
    std::vector<std::string> lines;
    lines.push_back(std::string("scheme mode ") + sensorSchemeModeName(d.nSchemeMode) + ", automatic switching " +
                    (d.nParamMode != 0 ? "on" : "off") + " (mode " + std::to_string(d.nParamMode) + "), LPR " +
                    (d.bLprMode ? "on" : "off") + ", " + std::to_string(d.nSchemeSum) + " user schemes, scheme " +
                    std::to_string(d.nCurScheme) + " in force" + (d.bBusy ? ", busy" : ""));
    if (d.bClock) lines.push_back("clock " + clockText(d.nClock) + " (" + timeText(d.stTime) + ")");
    for (const SensorSchemeWindow& w : d.vecWindows) {
        lines.push_back("scheme " + std::to_string(w.nScheme) + " window " + windowText(w.nStart, w.nEnd) +
                        (w.bCovers ? " covers the clock" : " does not cover the clock"));
    }
    if (d.bDNState) lines.push_back(dnStateText(d.nDNState, d.bDNStateRead));
    if (d.bSingleScheme) lines.push_back("fewer than two user schemes: the day/night rule keeps scheme 0");
    if (d.bLprMode && d.nSchemeMode == SCHEME_MODE_TIME) {
        lines.push_back("last switch made by " + std::string(d.nLastSchedule == 1   ? "a window"
                                                             : d.nLastSchedule == 0 ? "the day/night fallback"
                                                                                    : "none yet"));
    }
    if (d.nScheme >= 0) {
        std::string chosen = "chosen: scheme " + std::to_string(d.nScheme) + " (" + sensorSwitchCauseName(d.nCause);
        if (d.bWindow) chosen += ", its window " + windowText(d.nWindowStart, d.nWindowEnd);
        lines.push_back(
            chosen + ")" +
            (d.bSwitch ? ", a " + std::string(sensorSwitchKindName(d.nKind)) + " switch" : ", already in force"));
    } else {
        lines.push_back("chosen: none");
    }
    return lines;
}

json decisionJson(const SensorSchemeDecision& d) {
    json o;
    o["param_mode"] = d.nParamMode;
    o["mode"] = sensorSchemeModeName(d.nSchemeMode);
    o["lpr"] = d.bLprMode;
    o["schemes"] = d.nSchemeSum;
    o["current"] = d.nCurScheme;
    o["last_schedule"] = d.nLastSchedule;
    o["busy"] = d.bBusy;
    o["clock"] = d.bClock ? json(clockText(d.nClock)) : json();
    o["time"] = d.bClock ? json(timeText(d.stTime)) : json();
    json windows = json::array();
    for (const SensorSchemeWindow& w : d.vecWindows)
        windows.push_back({{"scheme", w.nScheme}, {"window", windowText(w.nStart, w.nEnd)}, {"covers", w.bCovers}});
    o["windows"] = windows;
    o["dn_state"] = d.bDNState ? json(d.nDNState) : json();
    o["dn_state_read"] = d.bDNState ? json(d.bDNStateRead) : json();
    o["single_scheme"] = d.bSingleScheme;
    o["scheme"] = d.nScheme >= 0 ? json(d.nScheme) : json();
    o["schedule"] = d.nSchedule;
    o["window"] = d.bWindow ? json(windowText(d.nWindowStart, d.nWindowEnd)) : json();
    o["switch"] = d.bSwitch;
    o["cause"] = d.nScheme >= 0 ? json(sensorSwitchCauseName(d.nCause)) : json();
    o["kind"] = d.bSwitch ? json(sensorSwitchKindName(d.nKind)) : json();
    return o;
}

}  // namespace sensorctl
