// How sensorctl prints its own lines: results with their markers, or one JSON
// object a line (--json); warnings, trace lines and the closing line alike.
//
// Threads: any; each call prints whole lines at once (printOwnLines).
#ifndef SENSORCTL_OUTPUT_H
#define SENSORCTL_OUTPUT_H

#include <string>

#include "Commands.h"

namespace sensorctl {

// Start of a validation warning line of a result.
extern const char* const kWarningMarker;  // "=! "

// JSON lines instead of marked lines; set before the first command.
void setJsonOutput(bool p_bOn);
bool jsonOutput();

// A command's result: "=> LINE -> TEXT" (or "=> TEXT" for a bare reply), the
// meaning of a failed result and its warnings ("=! "), then its further lines
// ("=| "); with --json one object {"command", "ok", "result", "meaning",
// "lines", "warnings", and the command's own fields}, ok false for a refused
// command and for a failed result alike.
// A zero byte of the line is shown as \0.
void printReply(const std::string& p_strLine, const Reply& p_stReply);
// "=> end (REASON) -> uinit", or {"end": REASON, "result": "uinit"}.
void printEnd(const std::string& p_strReason);
// "=> device root DIR", or {"device_root": DIR}.
void printDeviceRoot(const std::string& p_strDir);
// "~ LINE", or {"trace": LINE}.
void printTraceLine(const std::string& p_strLine);

}  // namespace sensorctl

#endif
