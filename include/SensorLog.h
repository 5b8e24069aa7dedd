// Exported diagnostics settings: debug level and abort switch, re-read from the
// debug switch file; the log sink that takes the console lines.
#ifndef SENSOR_LOG_H
#define SENSOR_LOG_H

#include <atomic>

#include "SensorExport.h"

// Verbosity level, initially 1.
SNS_EXPORT extern std::atomic<int> g_nDebugLevel;
// When true a failed check aborts the process.
SNS_EXPORT extern std::atomic<bool> g_bEnAssert;

// Re-reads "/mnt/mtd/sign/Debug.sign": line 1 the level, line 2 the abort switch.
SNS_EXPORT void updateDebugLevel();

// Levels of the console lines, as a log sink receives them.
enum SensorLogLevel {
    SENSOR_LOG_ASSERT = 0,  // "[sensor assert]": a failed check (its location and condition, then its detail)
    SENSOR_LOG_WARN,        // "[sensor warn]"
    SENSOR_LOG_ERR,         // "[sensor err]"
    SENSOR_LOG_DBG,         // "[sensor dbg]"
    SENSOR_LOG_INFO,        // "[sensor info]"
    SENSOR_LOG_PRINT,       // a line printed whatever the debug level, without a tag (tag "")
};

// Receives one console line group of the library: its level (SensorLogLevel),
// tag, source file name and line, and its text as standard output would have
// shown it without the colour prefix and reset (a located group's text starts
// with its location line; it may hold several lines, or none: a failed check
// without a detail gives an empty one). p_pContext is the one given at
// installation. Called on the thread that logs; the texts live for the call.
typedef void (*SensorLogSink)(int p_nLevel, const char* p_szTag, const char* p_szFile, int p_nLine,
                              const char* p_szText, void* p_pContext);

// Sends every console line of the library to p_pfnSink instead of standard
// output, process-wide; null sends them to standard output again. The levels
// decide as before which lines there are, and the error log file is written as
// before. Safe while other threads log: each line goes whole to one of the two,
// and when the call returns no other thread runs the sink replaced, so its
// context may go. Lines logged from inside the sink (a sink that calls the
// library) go to standard output. Returns true; false, changing nothing, when
// called from inside the sink.
SNS_EXPORT bool setSensorLogSink(SensorLogSink p_pfnSink, void* p_pContext);

#endif
