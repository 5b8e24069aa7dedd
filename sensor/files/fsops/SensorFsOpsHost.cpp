// Host build of the library's file-system operations: the host platform's own,
// which keep every device path under the device root and apply the injected
// file faults.
#include "HostFileOps.h"
#include "files/SensorFsOps.h"

namespace SensorFsOps {

bool exists(const char* p_szPath) { return host::fileExists(p_szPath); }

bool flush(FILE* p_pHandle) { return host::fileFlush(p_pHandle); }

bool rename(const char* p_szFrom, const char* p_szTo) { return host::fileRename(p_szFrom, p_szTo); }

bool syncDir(const char* p_szDir) { return host::directorySync(p_szDir); }

bool remove(const char* p_szPath) { return host::fileRemove(p_szPath); }

}  // namespace SensorFsOps
