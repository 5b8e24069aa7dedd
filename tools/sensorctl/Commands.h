// The commands of sensorctl: one line in, one operation of the controller or of
// the host platform's simulation, one result out.
//
// Threads: execute() runs on the tool's main thread only. The trace listener
// prints from whichever thread records an event (the sensor thread included).
#ifndef SENSORCTL_COMMANDS_H
#define SENSORCTL_COMMANDS_H

#include <csignal>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

class ISensorController;
class VideoStreamModule;

namespace sensorctl {

// Start of every result line, and of the lines that continue a result.
extern const char* const kResultMarker;   // "=> "
extern const char* const kPayloadMarker;  // "=| "
extern const char* const kTraceMarker;    // "~ "

// What one command produced: a result text (or an error), optional payload
// lines, validation warnings, and the fields of its JSON object. A command the
// tool refused has ok false; a command that ran and whose result is a failure
// (false, a negative number, an error code) has failed set and a meaning.
struct Reply {
    bool ok = true;
    bool bare = false;  // printed as the marker and the text alone (echo)
    bool failed = false;
    std::string text;
    std::string meaning;  // of a failed result: what the code means
    std::vector<std::string> lines;
    std::vector<std::string> warnings;
    nlohmann::json data;  // an object, or null
};

// The channel a sensorctl run drives.
class Session {
public:
    // p_pStopRequested: polled by the commands that wait (set from a signal handler).
    Session(ISensorController& p_objController, const VideoStreamModule& p_objVideo,
            const volatile sig_atomic_t* p_pStopRequested);

    // Runs one command line (trimmed, not empty, not a comment).
    Reply execute(const std::string& p_strLine);
    bool quitRequested() const { return m_bQuit; }

    ISensorController& controller() { return m_objController; }
    const VideoStreamModule& video() const { return m_objVideo; }
    // A stop signal, or an interrupt (Ctrl-C at the prompt): commands that wait stop waiting.
    bool stopRequested() const {
        return (m_pStopRequested != nullptr && *m_pStopRequested != 0) ||
               (m_pInterrupt != nullptr && *m_pInterrupt != 0);
    }
    void setInterruptFlag(const volatile sig_atomic_t* p_pInterrupt) { m_pInterrupt = p_pInterrupt; }
    void requestQuit() { m_bQuit = true; }
    // ISP channel of the controller (camera id - 1).
    int ispChannel() const;
    // Display names are wanted between commands (for the live trace or the
    // prompt's completion): they are fetched again after each start.
    void setNamesWanted(bool p_bWanted) { m_bNamesWanted = p_bWanted; }
    bool namesWanted() const { return m_bNamesWanted; }
    // Fetches the catalogue for the names, when the channel is running; not shown in the live trace.
    void refreshNames();

private:
    ISensorController& m_objController;
    const VideoStreamModule& m_objVideo;
    const volatile sig_atomic_t* m_pStopRequested;
    const volatile sig_atomic_t* m_pInterrupt = nullptr;
    bool m_bQuit;
    bool m_bNamesWanted;
};

// The command list for --help, grouped by section.
std::string commandHelp();
// The help line of one command ("get KEY|NAME ...   getParameter ..."); false for no such command.
bool commandUsage(const std::string& p_strName, std::string& p_strLine);
// The command names, in table order (for completion).
std::vector<std::string> commandNames();

}  // namespace sensorctl

#endif
