// The helpers the command units of sensorctl share.
#include "CommandSupport.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "Console.h"
#include "Controls.h"
#include "ISensorController.h"
#include "SensorJournal.h"

namespace sensorctl {

namespace {

const size_t kPairsPerLine = 8;

}  // namespace

std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// A whole decimal number within the int range.
bool toInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool toDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

Reply done(const std::string& text) {
    Reply r;
    r.text = text;
    return r;
}

Reply fail(const std::string& text) {
    Reply r;
    r.ok = false;
    r.text = text;
    return r;
}

const char* tf(bool b) { return b ? "true" : "false"; }

std::string num(long long n) { return std::to_string(n); }

// Pair text of entries, wrapped into lines of kPairsPerLine pairs.
std::vector<std::string> pairLines(const KeyVal* entries, u32 count) {
    std::vector<std::string> lines;
    std::string line;
    for (u32 i = 0; i < count; ++i) {
        line += "(" + num(static_cast<int32_t>(entries[i].key)) + "," + num(entries[i].value) + ")";
        if ((i + 1) % kPairsPerLine == 0) {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The channel is running while the key-command map that init builds exists.
bool isRunning(ISensorController& ctl) { return ctl.getKeyCmdMap() != nullptr; }

Reply outcome(bool p_bOk, const std::string& p_strText, const std::string& p_strMeaning) {
    Reply r = done(p_strText);
    r.failed = !p_bOk;
    if (r.failed) r.meaning = p_strMeaning;
    return r;
}

std::string returnedFalse(const std::string& p_strOperation) { return p_strOperation + " returned false"; }

// One flag: "cmd 0|1" sets, "cmd" shows.
bool toFlag(const std::string& text, bool& flag) {
    if (text == "1" || text == "on" || text == "true") {
        flag = true;
        return true;
    }
    if (text == "0" || text == "off" || text == "false") {
        flag = false;
        return true;
    }
    return false;
}

// The catalogue for names, or null while the channel is not running; the
// tool's own look-up, not shown in the live trace.
bool lookUpCatalogue(Session& s, SensorCatalogue& catalogue) {
    if (!isRunning(s.controller())) return false;
    QuietLookup quiet;
    if (!s.controller().getControls(catalogue)) return false;
    controlNames().update(catalogue);
    return true;
}

// "any" or -1 for every option.
bool toOption(const std::string& text, int& option) {
    if (text != "any") return toInt(text, option);
    option = -1;
    return true;
}

namespace {

// Stretches of journal entry numbers, first to last, stamped by the simulated
// clock; the last stretch is open (last UINT32_MAX) while it runs.
std::vector<std::pair<u32, u32>> g_vecSimulatedStretches;

u32 newestJournalNumber(Session& s) {
    std::vector<SensorSwitchEntry> entries;
    if (!s.controller().getSwitchJournal(entries) || entries.empty()) return 0;
    return entries.back().nNumber;
}

}  // namespace

void noteSimulatedClock(Session& s, bool p_bOn) {
    const bool open = !g_vecSimulatedStretches.empty() && g_vecSimulatedStretches.back().second == UINT32_MAX;
    if (p_bOn && !open) g_vecSimulatedStretches.emplace_back(newestJournalNumber(s) + 1, UINT32_MAX);
    if (!p_bOn && open) g_vecSimulatedStretches.back().second = newestJournalNumber(s);
}

bool simulatedClockEntry(u32 p_nNumber) {
    for (const std::pair<u32, u32>& stretch : g_vecSimulatedStretches) {
        if (p_nNumber >= stretch.first && p_nNumber <= stretch.second) return true;
    }
    return false;
}

}  // namespace sensorctl
