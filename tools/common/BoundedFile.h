// Reading a file the tools were pointed at, whatever it turns out to be: only a
// regular file, never more than a stated size, and an error that names the file.
#ifndef TOOLS_COMMON_BOUNDEDFILE_H
#define TOOLS_COMMON_BOUNDEDFILE_H

#include <cstddef>
#include <string>

namespace boundedfile {

// Reads the whole of the regular file p_strPath (a host path) into p_strBytes
// when it holds at most p_nLimit bytes. A FIFO, a device, a socket or a
// directory is refused without blocking; so is a larger file, without reading
// it. False with one line in p_strError that names the file and says why
// ("P: not a regular file", "P: 2048 bytes, more than the 1024 a file may hold",
// "P: No such file or directory"); p_strBytes is then empty.
bool readRegularFile(const std::string& p_strPath, size_t p_nLimit, std::string& p_strBytes, std::string& p_strError);

}  // namespace boundedfile

#endif
