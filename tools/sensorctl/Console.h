// Standard output shared by sensorctl and the library, whose lines come through
// its log sink: the tool's own lines always start at the beginning of a line,
// whatever the library printed before; colours only on a terminal.
#ifndef SENSORCTL_CONSOLE_H
#define SENSORCTL_CONSOLE_H

#include <string>

#include "LogCapture.h"

namespace sensorctl {

// Prints whole lines of the tool's own, starting on a fresh line. Any thread.
void printOwnLines(const std::string& p_strLines);
// The handler of the library's lines (install it with a LogCapture): without
// p_bShown (-v) it drops them; with it they go to standard error, whole lines,
// in colour groups when p_bColours (a terminal), so that standard output
// carries the tool's results alone. The lines of the tool's own look-ups are
// left out.
sensortools::LogCapture::Handler libraryLines(bool p_bShown, bool p_bColours);

// Marks, for its life, the calls the tool makes on its own behalf on the main
// thread (name look-ups, the check of a text before it is sent): what the
// library prints meanwhile on that thread is left out, and the live trace
// leaves their ISP calls out (the recorded calls still hold them).
class QuietLookup {
public:
    QuietLookup();
    ~QuietLookup();
    QuietLookup(const QuietLookup&) = delete;
    QuietLookup& operator=(const QuietLookup&) = delete;
};
// True on the main thread inside a QuietLookup.
bool inQuietLookup();
// True on the tool's main thread, where its commands run.
bool onMainThread();
// Tells the console what was written to the terminal past it (the prompt's
// line editor writes to the terminal itself): whether that left the cursor at
// the start of a line.
void noteTerminalWrite(bool p_bAtLineStart);

}  // namespace sensorctl

#endif
