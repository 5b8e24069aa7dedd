// Standard output shared by sensorctl and the library: the tool's own lines
// always start at the beginning of a line, whatever the library printed before;
// escape sequences are left out of output that is not a terminal.
#ifndef SENSORCTL_CONSOLE_H
#define SENSORCTL_CONSOLE_H

#include <string>

#include "LogCapture.h"

namespace sensorctl {

// Routes stdout through a stream that remembers its last character (the
// library's colour groups end without a line end) and, with p_bStripEscapes,
// leaves out escape sequences (the library's colours, for output that is not a
// terminal). Call once, before any output.
void installConsole(bool p_bStripEscapes);
// Prints whole lines of the tool's own, starting on a fresh line. Any thread.
void printOwnLines(const std::string& p_strLines);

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
// The library's lines to standard error, whole (with --json, where standard
// output carries JSON alone), except those of the tool's own look-ups.
sensortools::LogCapture::Handler libraryLinesToStandardError();
// Tells the console what was written to the terminal past it (the prompt's
// line editor writes to the terminal itself): whether that left the cursor at
// the start of a line.
void noteTerminalWrite(bool p_bAtLineStart);

}  // namespace sensorctl

#endif
