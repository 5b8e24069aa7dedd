// File-system operations the library does itself, beyond the platform's file
// object: existence test, flush to the medium, rename, directory sync, removal.
//
// Paths are device paths. The device build uses them as they are, with libc and
// POSIX calls (fsops/SensorFsOpsPosix.cpp); the host build hands them to the
// host platform, which places them under the device root and applies its
// injected file faults (fsops/SensorFsOpsHost.cpp). The build chooses one.
#ifndef SENSOR_SENSORFSOPS_H
#define SENSOR_SENSORFSOPS_H

#include <cstdio>

namespace SensorFsOps {

// Whether the path names an existing file or directory. Makes no heap
// allocation: it runs at every log point.
bool exists(const char* p_szPath);
// Empties the stream's buffer into its file, then the file's data onto the
// medium (for a stream of ZTFile::getFileHandle()). False for a null stream or
// when either step fails.
bool flush(FILE* p_pHandle);
// Renames a file over another in the same file system, replacing it in one
// step: the target holds either its old or its new content. True on success.
bool rename(const char* p_szFrom, const char* p_szTo);
// Makes the entries of a directory (a rename done in it) durable. True on success.
bool syncDir(const char* p_szDir);
// Deletes a file; true when it is gone afterwards (also when it never existed).
bool remove(const char* p_szPath);

}  // namespace SensorFsOps

#endif
