// Standard output shared by sensorctl and the library: the tool's own lines
// always start at the beginning of a line, whatever the library printed before.
#ifndef SENSORCTL_CONSOLE_H
#define SENSORCTL_CONSOLE_H

#include <string>

namespace sensorctl {

// Routes stdout through a stream that remembers its last character (the
// library's colour groups end without a line end). Call once, before any output.
void installConsole();
// Prints whole lines of the tool's own, starting on a fresh line. Any thread.
void printOwnLines(const std::string& p_strLines);

}  // namespace sensorctl

#endif
