// The interactive prompt of sensorctl, used when standard input is a terminal:
// line editing and history (libedit, kept between sessions in
// ~/.sensorctl_history), completion of command names and, for the commands
// that take them, of control names and, after "NAME=", of menu items; Ctrl-C
// cancels the line being typed.
//
// Threads: the tool's main thread only. One Prompt at a time; it owns the
// terminal's settings while it exists and restores them at its end.
#ifndef SENSORCTL_INTERACTIVE_H
#define SENSORCTL_INTERACTIVE_H

#include <csignal>
#include <string>

namespace sensorctl {

class Prompt {
public:
    // p_pStopRequested: a stop signal ends the wait for a line; p_pInterrupt,
    // set by Ctrl-C, cancels the line being typed (and is cleared).
    Prompt(const volatile sig_atomic_t* p_pStopRequested, volatile sig_atomic_t* p_pInterrupt);
    ~Prompt();
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

    // The next line entered (kept in the history; "" for a cancelled line);
    // false at the end of the input (Ctrl-D on an empty line) or when a stop
    // signal came.
    bool next(std::string& p_strLine);

private:
    const volatile sig_atomic_t* m_pStopRequested;
    std::string m_strHistoryFile;
};

// Returns once the terminal of standard input is done with a Ctrl-C it turned
// into a signal: the terminal flushes its queues just after the signal, and
// would throw away what the tool wrote on it before. Call it before writing
// what a Ctrl-C brings about; without a terminal it returns at once.
void settleInterrupt();

}  // namespace sensorctl

#endif
