// The command line of sensorctl: one line in, the command of one of the
// sections (a unit each, with its own rows) run, one reply out.
#include "Commands.h"

#include <sstream>

#include "CommandSupport.h"
#include "ISensorController.h"
#include "Trace.h"

namespace sensorctl {

// Executes one line of sensorctl input at a time: Session::execute splits the line, finds the row
// in kCommands and calls the row's function, which returns a Reply with text, output lines,
// warnings and JSON data. The functions act on the session's controller or, for the simulation, on
// the host functions, so a fault or clock set by one command stays in force for those after it.
// Rows marked needsRunning are refused until init has built the channel, and again after uinit.
// Names of controls come from the shared controlNames(), which is filled each time a command reads
// the catalogue.
const char* const kResultMarker = "=> ";
const char* const kPayloadMarker = "=| ";
const char* const kTraceMarker = "~ ";

namespace {

// The help sections in the order --help lists them.
const std::vector<CommandSection>& sections() {
    static const std::vector<CommandSection> kSections = {
        startupCommands(), parameterCommands(),  schemeCommands(),     lensCommands(),
        uiFileCommands(),  controllerCommands(), simulationCommands(), observingCommands()};
    return kSections;
}

const Command* findCommand(const std::string& name) {
    for (const CommandSection& section : sections()) {
        for (size_t i = 0; i < section.count; ++i) {
            if (name == section.commands[i].name) return &section.commands[i];
        }
    }
    return nullptr;
}

}  // namespace

// The stop flag is kept as a pointer, so it must outlive the session. It is volatile sig_atomic_t
// because that type may be written by a signal handler while a command waits, and const because
// the session only reads it.
Session::Session(ISensorController& p_objController, const VideoStreamModule& p_objVideo,
                 const volatile sig_atomic_t* p_pStopRequested)
    : m_objController(p_objController),
      m_objVideo(p_objVideo),
      m_pStopRequested(p_pStopRequested),
      m_bQuit(false),
      m_bNamesWanted(false) {}

// Camera numbers start at 1 and ISP channels at 0, so camera 1 is channel 0. It is worked out on
// each call, so the simulation commands follow a change made with "channel".
int Session::ispChannel() const { return m_objController.getCameraID() - 1; }

Reply Session::execute(const std::string& p_strLine) {
    std::string line = trim(p_strLine);
    size_t end = line.find_first_of(" \t");
    std::string name = line.substr(0, end);
    Args args;
    if (end != std::string::npos) args.rest = trim(line.substr(end));
    std::istringstream words(args.rest);
    std::string word;
    while (words >> word) args.words.push_back(word);

    const Command* command = findCommand(name);
    if (command == nullptr) return fail("unknown command \"" + name + "\" (help lists them)");
    if (command->needsRunning && !isRunning(m_objController)) return fail("the channel is not running (init first)");
    // A start brings the style whose names the trace and the prompt show: its
    // trace lines wait for them, so that a key has one name throughout.
    const bool start = m_bNamesWanted && (name == "init" || name == "reset");
    if (start) holdTrace(true);
    Reply reply = command->run(*this, args);
    if (start && reply.ok) refreshNames();
    if (start) holdTrace(false);
    return reply;
}

void Session::refreshNames() {
    SensorCatalogue catalogue;
    // The catalogue itself is dropped. What counts is that the look-up updates controlNames().
    // While the channel is not running nothing is read and the earlier names stay.
    lookUpCatalogue(*this, catalogue);
}

std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const CommandSection& section : sections()) {
        for (size_t i = 0; i < section.count; ++i) names.push_back(section.commands[i].name);
    }
    return names;
}

namespace {

// "  name args            help [after init]", the help line of one command.
std::string helpLine(const Command& c) {
    std::string head = std::string("  ") + c.name + (c.args[0] != '\0' ? " " : "") + c.args;
    if (head.size() < 34) {
        head.resize(34, ' ');
    } else {
        head += "  ";
    }
    return head + c.help + (c.needsRunning ? " [after init]" : "");
}

}  // namespace

std::string commandHelp() {
    std::string text;
    for (const CommandSection& section : sections()) {
        text += std::string(text.empty() ? "" : "\n") + section.title + ":\n";
        for (size_t i = 0; i < section.count; ++i) text += helpLine(section.commands[i]) + "\n";
    }
    return text;
}

bool commandUsage(const std::string& p_strName, std::string& p_strLine) {
    const Command* command = findCommand(p_strName);
    if (command == nullptr) return false;
    p_strLine = helpLine(*command).substr(2);
    return true;
}

}  // namespace sensorctl
