// Console lines, error-log copies and failed-check reports used by every unit.
//
// Every macro re-reads the debug switch file before testing the level. Located
// lines carry the tag, file, function and line; plain lines only the message.
// Colour numbers are the ANSI codes of the console prefix (0 is the default).
#ifndef SENSOR_DIAG_H
#define SENSOR_DIAG_H

#include <cstdarg>
#include <cstddef>

#include "SensorLog.h"

// Characters of each of the two lines of the debug switch file that are read, far
// more than any number needs: a longer line counts by these first characters,
// and after a longer first line the second is not looked for.
const size_t kDebugSignLineChars = 64;

// Where a line or check comes from.
struct SnsLocation {
    const char* file;
    const char* function;
    const char* signature;  // full function signature, for the abort
    int line;
};

#define SNS_HERE (SnsLocation{__FILE__, __func__, __PRETTY_FUNCTION__, __LINE__})

enum SnsLevel {
    SNS_LEVEL_DBG,   // printed above 5
    SNS_LEVEL_ERR,   // printed above 5
    SNS_LEVEL_INFO,  // printed above 6
    SNS_LEVEL_WARN,  // printed above 3, also written to the error log
};

// Prints one line group; located adds the tag/location line before the message.
void snsLog(SnsLevel level, bool located, int colour, const SnsLocation& where, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Prints a line whatever the debug level (to the log sink when one is installed).
void snsPrint(const SnsLocation& where, const char* format, ...) __attribute__((format(printf, 2, 3)));
#define SNS_PRINT(...) snsPrint(SNS_HERE, __VA_ARGS__)

// Reports a failed check: condition text, optional detail (printf format), location.
void snsCheckFailed(const SnsLocation& where, const char* condition);
void snsCheckFailed(const SnsLocation& where, const char* condition, const char* detailFormat, ...)
    __attribute__((format(printf, 3, 4)));

// Located lines in the default colour.
#define SNS_DBG(...) snsLog(SNS_LEVEL_DBG, true, 0, SNS_HERE, __VA_ARGS__)
#define SNS_ERR(...) snsLog(SNS_LEVEL_ERR, true, 0, SNS_HERE, __VA_ARGS__)
#define SNS_INFO(...) snsLog(SNS_LEVEL_INFO, true, 0, SNS_HERE, __VA_ARGS__)
#define SNS_WARN(...) snsLog(SNS_LEVEL_WARN, true, 0, SNS_HERE, __VA_ARGS__)
// Variants with a colour number, and plain debug lines.
#define SNS_DBG_C(colour, ...) snsLog(SNS_LEVEL_DBG, true, (colour), SNS_HERE, __VA_ARGS__)
#define SNS_INFO_C(colour, ...) snsLog(SNS_LEVEL_INFO, true, (colour), SNS_HERE, __VA_ARGS__)
#define SNS_DBG_PLAIN(...) snsLog(SNS_LEVEL_DBG, false, 0, SNS_HERE, __VA_ARGS__)
#define SNS_DBG_PLAIN_C(colour, ...) snsLog(SNS_LEVEL_DBG, false, (colour), SNS_HERE, __VA_ARGS__)

// Checks a condition; on failure reports it (with the optional detail format and
// arguments) and aborts when the abort switch is on. Evaluates to the condition.
//   if (!SNS_CHECK(file.open(name), "file_name(%s)\n", name)) ...
#define SNS_CHECK(cond, ...) SNS_CHECK_TEXT((cond), #cond, ##__VA_ARGS__)
// The same with the condition text given explicitly, where the printed text is
// not the expression spelled in the code.
#define SNS_CHECK_TEXT(ok, text, ...) ((ok) ? true : (snsCheckFailed(SNS_HERE, text, ##__VA_ARGS__), false))

#endif
