// Standard output shared by sensorctl's own lines and the library's, which
// come through the log sink: each of the tool's lines starts a line of its own.
#include "Console.h"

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

sensortools::LogCapture::Handler libraryLines(bool p_bJson, bool p_bColours) {
    if (p_bJson) {
        const sensortools::LogCapture::Handler toError = sensortools::toStandardError();
        return [toError](const sensortools::LogLine& p_stLine) {
            if (!inQuietLookup()) toError(p_stLine);
        };
    }
    return [p_bColours](const sensortools::LogLine& p_stLine) {
        if (inQuietLookup() || p_stLine.strText.empty()) return;
        const std::string text = consoleText(p_stLine, p_bColours);
        flockfile(stdout);
        fputs(text.c_str(), stdout);
        fflush(stdout);
        // The library's groups may end without a line end: the next own line starts a fresh one.
        g_bAtLineStart.store(p_stLine.strText.back() == '\n', std::memory_order_relaxed);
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
