// The journal of scheme switches and the sensor thread's decision as sensorctl
// prints them: one text line per entry (or per part of the decision), or JSON
// objects.
#ifndef SENSORCTL_SWITCHREPORT_H
#define SENSORCTL_SWITCHREPORT_H

#include <functional>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "SensorJournal.h"

namespace sensorctl {

// How a key is shown: "Brightness(34)", or "34" for a key without a name.
using KeyNamer = std::function<std::string(u32)>;

// One line per entry, oldest first: "#2 2024-05-01 20:00:00 0 -> 1 time-window
// clock 20:00 window 18:00-24:00; mode time, normal, keys 3, ok".
std::vector<std::string> journalTextLines(const std::vector<SensorSwitchEntry>& p_vecEntries, const KeyNamer& p_fnName);
// An entry as a JSON object (inputs a cause lacks are null).
nlohmann::json journalEntryJson(const SensorSwitchEntry& p_stEntry, const KeyNamer& p_fnName);

// The decision: a summary for the result line, and the lines of its inputs.
std::string decisionSummary(const SensorSchemeDecision& p_stDecision);
std::vector<std::string> decisionTextLines(const SensorSchemeDecision& p_stDecision);
// The decision as a JSON object.
nlohmann::json decisionJson(const SensorSchemeDecision& p_stDecision);

}  // namespace sensorctl

#endif
