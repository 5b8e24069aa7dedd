// sensorctl's own lines on standard output, and the library's, which come
// through the log sink, on standard error when asked for: each starts a line
// of its own, also where both streams share a terminal.
#include "Console.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "SensorLog.h"

namespace sensorctl {

namespace {

// Written and read under the lock of the stdout stream; atomic as well, because
// thread checkers do not see the stream's lock.
std::atomic<bool> g_bAtLineStart(true);
std::atomic<int> g_nQuietLookups(0);
// The tool's main thread: its commands run there (static initialisation runs on it).
const std::thread::id g_idMain = std::this_thread::get_id();

// The colour of a failed check's lines on a terminal; other groups keep the default.
const int kCheckColour = 31;

// One group of the library's as standard output shows it: on a terminal in
// its colour group ("ESC[0m ESC[Nm" text "ESC[0m"), elsewhere the text alone.
// The lines printed whatever the level come without a colour group.
std::string consoleText(const sensortools::LogLine& p_stLine, bool p_bColours) {
    if (!p_bColours || p_stLine.nLevel == SENSOR_LOG_PRINT) return p_stLine.strText;
    const int colour = p_stLine.nLevel == SENSOR_LOG_ASSERT ? kCheckColour : 0;
    return "\x1b[0m\x1b[" + std::to_string(colour) + "m" + p_stLine.strText + "\x1b[0m";
}

}  // namespace

QuietLookup::QuietLookup() { g_nQuietLookups.fetch_add(1); }
QuietLookup::~QuietLookup() { g_nQuietLookups.fetch_sub(1); }

void noteTerminalWrite(bool p_bAtLineStart) {
    flockfile(stdout);
    fflush(stdout);
    g_bAtLineStart.store(p_bAtLineStart, std::memory_order_relaxed);
    funlockfile(stdout);
}

bool onMainThread() { return std::this_thread::get_id() == g_idMain; }
bool inQuietLookup() { return g_nQuietLookups.load() > 0 && onMainThread(); }

sensortools::LogCapture::Handler libraryLines(bool p_bShown, bool p_bColours) {
    if (!p_bShown) return sensortools::discard();
    // Standard error on the terminal of standard output: the library's lines
    // and the tool's own share the screen, each starting a line of its own.
    const bool sharedTerminal = isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
    return [p_bColours, sharedTerminal](const sensortools::LogLine& p_stLine) {
        if (inQuietLookup() || p_stLine.strText.empty()) return;
        std::string text = consoleText(p_stLine, p_bColours);
        if (p_stLine.strText.back() != '\n') text += '\n';  // whole lines on standard error
        flockfile(stdout);
        fflush(stdout);
        if (sharedTerminal && !g_bAtLineStart.load(std::memory_order_relaxed)) fputc('\n', stderr);
        fputs(text.c_str(), stderr);
        fflush(stderr);
        if (sharedTerminal) g_bAtLineStart.store(true, std::memory_order_relaxed);
        funlockfile(stdout);
    };
}

void printOwnLines(const std::string& p_strLines) {
    if (p_strLines.empty()) return;
    flockfile(stdout);
    if (!g_bAtLineStart.load(std::memory_order_relaxed)) fputc('\n', stdout);
    fputs(p_strLines.c_str(), stdout);
    fflush(stdout);
    g_bAtLineStart.store(p_strLines.back() == '\n', std::memory_order_relaxed);
    funlockfile(stdout);
}

}  // namespace sensorctl
