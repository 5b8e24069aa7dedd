// Internal glue of the host platform units (not part of the controls API).
#ifndef PLATFORM_HOST_HOSTINTERNAL_H
#define PLATFORM_HOST_HOSTINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "HostControls.h"

namespace host {
namespace detail {

// The one mutex that guards all simulation state of the host platform.
std::mutex& stateMutex();

// host::hostPath into out (size bytes with the terminating zero), without
// allocation or lock. False (out empty) when it does not fit.
bool hostPathInto(const char* devicePath, char* out, size_t size);
// The device root in force; stops the process, as hostPath does, when there is none.
std::string requiredDeviceRoot();

// Records one event in the trace and passes it to the listener (outside the mutex).
// Must be called without the state mutex held.
void recordEvent(const TraceEvent& event);

// File faults, looked up by device path ("" rules match every path). Lock held by caller.
bool openFailsLocked(const std::string& devicePath);
bool diskFullLocked();
bool flushFailsLocked();
bool dirSyncFailsLocked(const std::string& deviceDir);
// True when a write limit applies to the path; limit receives it.
bool writeLimitLocked(const std::string& devicePath, uint32_t& limit);

// Clock override; false when local time is used. Lock held by caller.
bool clockOverrideLocked(int& hour, int& minute, int& second);

// Records one sy_system command (device form).
void recordShellCommand(const std::string& command);

// Whole content of a device file read through ZTFile (so file faults apply).
bool readDeviceFile(const std::string& devicePath, std::string& content);

// Reset of the ISP and video models; state mutex held by the caller.
void resetIspLocked();
void resetVideoLocked();

}  // namespace detail
}  // namespace host

#endif
