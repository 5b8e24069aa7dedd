// Exported diagnostics settings: debug level and abort switch, re-read from the debug switch file.
#ifndef SENSOR_LOG_H
#define SENSOR_LOG_H

#include <atomic>

// Verbosity level, initially 1.
extern std::atomic<int> g_nDebugLevel;
// When true a failed check aborts the process.
extern std::atomic<bool> g_bEnAssert;

// Re-reads "/mnt/mtd/sign/Debug.sign": line 1 the level, line 2 the abort switch.
void updateDebugLevel();

#endif
