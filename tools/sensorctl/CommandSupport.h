// What the command units of sensorctl share: the arguments of a command, the
// replies they build, number and flag words, and the table rows each unit
// gives for its help section.
//
// Threads: the tool's main thread (where commands run).
#ifndef SENSORCTL_COMMANDSUPPORT_H
#define SENSORCTL_COMMANDSUPPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "Commands.h"
#include "KeyVal.h"
#include "SensorCatalogue.h"

namespace sensorctl {

// A command's arguments: its words, and the text after the command name.
struct Args {
    std::vector<std::string> words;  // after the command name
    std::string rest;                // the text after the command name, trimmed
    size_t size() const { return words.size(); }
    const std::string& operator[](size_t i) const { return words[i]; }
};

// One command: its name, arguments, one-line help, what runs it, and whether
// it is refused until init has built the channel.
struct Command {
    const char* name;
    const char* args;
    const char* help;
    Reply (*run)(Session&, const Args&);
    bool needsRunning;
};

// The commands of one help section, in the order --help lists them.
struct CommandSection {
    const char* title;
    const Command* commands;
    size_t count;
};

// The sections, one per unit, in the order of the help.
CommandSection startupCommands();     // StartupCommands.cpp
CommandSection parameterCommands();   // ParameterCommands.cpp
CommandSection schemeCommands();      // SchemeCommands.cpp
CommandSection lensCommands();        // LensCommands.cpp
CommandSection uiFileCommands();      // UiFileCommands.cpp
CommandSection controllerCommands();  // ControllerCommands.cpp
CommandSection simulationCommands();  // SimulationCommands.cpp
CommandSection observingCommands();   // ObservingCommands.cpp

// The text without blanks and line ends around it.
std::string trim(const std::string& text);
// A whole decimal number within the int range.
bool toInt(const std::string& text, int& value);
// A number as strtod reads it, the whole text (NaN and infinities included: callers bound it).
bool toDouble(const std::string& text, double& value);

// The reply of a command that ran and succeeded, with its result text.
Reply done(const std::string& text);
// The reply of a command the tool refused (a bad argument, no channel): "error: TEXT".
Reply fail(const std::string& text);

// "true" or "false", and a number, as result texts show them.
const char* tf(bool b);
std::string num(long long n);
// Pair text of entries, wrapped into lines of kPairsPerLine pairs.
std::vector<std::string> pairLines(const KeyVal* entries, u32 count);
// The lines of a text.
std::vector<std::string> textLines(const std::string& text);

// The channel is running while the key-command map that init builds exists.
bool isRunning(ISensorController& ctl);

// The reply of a command that ran: its text, and with p_bOk false a failed
// result that p_strMeaning explains.
Reply outcome(bool p_bOk, const std::string& p_strText, const std::string& p_strMeaning);
// "OPERATION returned false", the meaning of a false without more to say.
std::string returnedFalse(const std::string& p_strOperation);

// One flag: "cmd 0|1" sets, "cmd" shows.
bool toFlag(const std::string& text, bool& flag);

// The catalogue for names, or null while the channel is not running; the
// tool's own look-up, not shown in the live trace.
bool lookUpCatalogue(Session& s, SensorCatalogue& catalogue);

// "any" or -1 for every option.
bool toOption(const std::string& text, int& option);

// Runs a getter "bool f(int&)" and shows its result and value; false is a
// failed result: "OPERATION returned false".
template <typename F>
Reply getInt(F f, const char* p_szOperation) {
    int v = -1;
    bool ok = f(v);
    return outcome(ok, std::string(tf(ok)) + " " + num(v), returnedFalse(p_szOperation));
}

// "cmd [N]": with N the setter, without it the getter; false from either is a failed result.
template <typename Set, typename Get>
Reply setOrGet(const Args& a, Set set, Get get, const char* p_szSetter, const char* p_szGetter) {
    if (a.size() == 0) return getInt(get, p_szGetter);
    int v = 0;
    if (a.size() != 1 || !toInt(a[0], v)) return fail("expected one number");
    const bool ok = set(v);
    return outcome(ok, tf(ok), returnedFalse(p_szSetter));
}

// The journal's times that came from the simulated clock: the clock command
// notes when the simulated clock starts (p_bOn) and ends, by the number of the
// newest journal entry then; an entry numbered inside such a stretch was
// stamped with a simulated time. Main thread only.
void noteSimulatedClock(Session& s, bool p_bOn);
bool simulatedClockEntry(u32 p_nNumber);

}  // namespace sensorctl

#endif
