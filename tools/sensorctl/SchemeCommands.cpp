// The scheme commands of sensorctl: scheme and mode, restores, the journal of switches and the decision.
#include <nlohmann/json.hpp>

#include "CommandSupport.h"
#include "Controls.h"
#include "ISensorController.h"
#include "SensorJournal.h"
#include "SwitchReport.h"

namespace sensorctl {

namespace {

Reply cmdScheme(Session& s, const Args& a) {
    if (a.size() != 0 && !isRunning(s.controller())) return fail("the channel is not running (init first)");
    int scheme = 0;
    SensorCatalogue catalogue;
    // The slot past the user schemes holds the factory values: a client that
    // selects it would set values no scheme file keeps. The library takes it;
    // the tool keeps to the user schemes.
    if (a.size() == 1 && toInt(a[0], scheme) && lookUpCatalogue(s, catalogue) &&
        (scheme < 0 || static_cast<u32>(scheme) >= catalogue.nSchemeSum))
        return fail("schemes are 0.." + num(static_cast<long long>(catalogue.nSchemeSum) - 1));
    return setOrGet(
        a, [&](int v) { return s.controller().setParamScheme(v); },
        [&](int& v) { return s.controller().getParamScheme(v); }, "setParamScheme", "getParamScheme");
}

Reply cmdMode(Session& s, const Args& a) {
    // The mode is a switch: any other number would be stored and read back as if it meant something.
    if (a.size() == 1 && a[0] != "0" && a[0] != "1") return fail("expected 0 (no automatic switching) or 1");
    return setOrGet(
        a, [&](int v) { return s.controller().setParamMode(v); },
        [&](int& v) { return s.controller().getParamMode(v); }, "setParamMode", "getParamMode");
}

// "[--json]": the one argument of the commands whose lines can be JSON objects.
bool jsonFlag(const Args& a, bool& json) {
    json = a.size() == 1 && a[0] == "--json";
    return a.size() == 0 || json;
}

std::string jsonText(const nlohmann::json& p_objValue) {
    return p_objValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "journal [--json]": one line per entry, or with --json one object per line;
// the reply's "entries" hold the objects either way.
Reply cmdJournal(Session& s, const Args& a) {
    bool json = false;
    if (!jsonFlag(a, json)) return fail("expected [--json]");
    std::vector<SensorSwitchEntry> entries;
    s.controller().getSwitchJournal(entries);
    const KeyNamer name = [](u32 key) { return controlNames().label(key); };
    Reply r = done(num(static_cast<long long>(entries.size())) + " switch(es), oldest first (the latest " +
                   num(kSwitchJournalEntries) + " are kept)");
    r.data["entries"] = nlohmann::json::array();
    for (const SensorSwitchEntry& entry : entries) {
        nlohmann::json object = journalEntryJson(entry, name);
        object["simulated_clock"] = simulatedClockEntry(entry.nNumber);
        if (json) r.lines.push_back(jsonText(object));
        r.data["entries"].push_back(object);
    }
    if (!json) {
        // The time of an entry stamped by the simulated clock is said to be so.
        r.lines = journalTextLines(entries, name);
        for (size_t i = 0; i < entries.size() && i < r.lines.size(); ++i) {
            if (simulatedClockEntry(entries[i].nNumber)) r.lines[i] += "; simulated clock";
        }
    }
    return r;
}

// "why [--json]": the decision's lines, or with --json one object; the reply's
// "decision" holds it either way.
Reply cmdWhy(Session& s, const Args& a) {
    bool json = false;
    if (!jsonFlag(a, json)) return fail("expected [--json]");
    SensorSchemeDecision decision;
    s.controller().getSchemeDecision(decision);
    Reply r = done(decisionSummary(decision));
    r.data["decision"] = decisionJson(decision);
    if (json) {
        r.lines.push_back(jsonText(r.data["decision"]));
    } else {
        r.lines = decisionTextLines(decision);
    }
    return r;
}

Reply cmdRestore(Session& s, const Args& a) {
    int key = 0;
    if (a.size() != 1 || !toInt(a[0], key)) return fail("expected KEY");
    const int rc = s.controller().restore(key);
    return outcome(rc == 0, num(rc), "restore of " + controlNames().label(static_cast<u32>(key)) + " failed");
}

Reply cmdRestoreAe(Session& s, const Args&) {
    const bool ok = s.controller().restoreAeMode();
    return outcome(ok, tf(ok), returnedFalse("restoreAeMode"));
}

Reply cmdReload(Session& s, const Args&) {
    const bool ok = s.controller().resetToLastParameters();
    return outcome(ok, tf(ok), returnedFalse("resetToLastParameters"));
}

const Command kCommands[] = {
    {"scheme", "[N]", "setParamScheme / getParamScheme", cmdScheme, false},
    {"mode", "[0|1]", "setParamMode / getParamMode (1 automatic switching, 0 none)", cmdMode, false},
    {"restore", "KEY", "restore: send the recorded value again", cmdRestore, true},
    {"restore-ae", "", "restoreAeMode", cmdRestoreAe, true},
    {"reload", "", "resetToLastParameters: back to the saved scheme file", cmdReload, true},
    {"journal", "[--json]", "the latest scheme switches: when, from and to, cause and inputs, keys sent, result",
     cmdJournal, false},
    {"why", "[--json]", "what the sensor thread would decide now, and from what (switches nothing)", cmdWhy, false},
};

}  // namespace

CommandSection schemeCommands() { return {"Schemes and restore", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
