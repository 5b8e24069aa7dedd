// File-system operations of the host platform beyond its file object, for the
// library's host build: existence test, flush to storage, rename, directory
// sync and removal, with device paths placed under the device root and the
// injected file faults applied.
//
// These are not platform operations of the camera: on the device the library
// does the same with POSIX calls on the device paths as they are.
#ifndef PLATFORM_HOST_HOSTFILEOPS_H
#define PLATFORM_HOST_HOSTFILEOPS_H

#include <cstdio>

namespace host {

// Whether a device path names an existing file or directory. Makes no heap
// allocation (it runs at every log point of the library).
bool fileExists(const char* devicePath);
// Empties the stream's buffer into its file, then the file's data onto
// storage. False for a null stream or when either step fails.
bool fileFlush(FILE* handle);
// Renames a file over another in the same directory tree, replacing it in one
// step; a fileRenameNever rule for the target makes it fail. True on success.
bool fileRename(const char* fromDevicePath, const char* toDevicePath);
// Makes the entries of a directory (a rename done in it) durable. True on success.
bool directorySync(const char* deviceDir);
// Deletes a file; true when it is gone afterwards (also when it never existed).
bool fileRemove(const char* devicePath);

}  // namespace host

#endif
