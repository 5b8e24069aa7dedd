// The device tree a tool works in: a working copy of a sample tree in a fresh
// temporary directory, or a directory the user names; and small views of its files.
// Shared by the host component's tools (sensorctl, the workbench).
#ifndef SENSORTOOLS_DEVICETREE_H
#define SENSORTOOLS_DEVICETREE_H

#include <cstdint>
#include <string>
#include <vector>

namespace sensortools {

// The sample tree copied when no other is named: for a program in its build
// directory p_strBuildDir the project's examples/device, for an installed program
// the sample installed with it (share/sensordll/device beside bin/, wherever the
// install tree was moved). "" when the program cannot tell where it is.
std::string defaultSampleTree(const std::string& p_strBuildDir);

// Copies the sample tree into a new temporary directory ($TMPDIR or /tmp,
// named p_strPrefix.XXXXXX) and adds the camera's standard directories that the
// copy lacks. Returns the directory, or "" with the reason in p_strError.
std::string makeWorkingCopy(const std::string& p_strSample, const std::string& p_strPrefix, std::string& p_strError);
// Removes a working copy made by makeWorkingCopy.
void removeWorkingCopy(const std::string& p_strDir);

// Whole content of a file given by device path; false when it cannot be read.
bool readDeviceBytes(const std::string& p_strDevicePath, std::vector<uint8_t>& p_vecBytes);
// Writes or deletes a small device file; false on failure.
bool writeDeviceText(const std::string& p_strDevicePath, const std::string& p_strText);
bool removeDeviceFile(const std::string& p_strDevicePath);
// "name size" lines of the regular files of a device directory, sorted by name
// (dot files, such as the sample's .gitkeep, are left out).
bool listDeviceDir(const std::string& p_strDeviceDir, std::vector<std::string>& p_vecLines);

// Hex dump lines ("00000010  22 00 00 00 ..."), 16 bytes a line.
std::vector<std::string> hexLines(const std::vector<uint8_t>& p_vecBytes, size_t p_nMax);

}  // namespace sensortools

#endif
