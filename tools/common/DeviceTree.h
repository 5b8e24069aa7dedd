// The device trees the host tools work in: working copies of a tree in a fresh
// temporary directory, where the tree keeps its files, and small views of them.
// Shared by sensorctl and sensor-lint, so that both lay out a tree the same way.
#ifndef TOOLS_COMMON_DEVICETREE_H
#define TOOLS_COMMON_DEVICETREE_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class MachineInfo;
class ModuleConfigure;

namespace devicetree {

// Device paths of the files a tree gives the library.
extern const char* const kMachineInfoFile;   // "/mnt/mtd/code/factory_setting/machineinfo.ini"
extern const char* const kModuleConfigFile;  // "/hd1/moduleConfig/moduleConfig.xml"
extern const char* const kDebugSignFile;     // "/mnt/mtd/sign/Debug.sign"
extern const char* const kSchemeDir;         // "/mnt/mtd/code/config_file"
// Sensor model files looked for at the top of a tree, in this order.
extern const char* const kModelNames[2];  // "sensor_model.xml", "sensor-model.xml"

// The sample tree a tool copies when no other is named: for the program in its
// build directory p_strBuildDir the project's sample p_strSourceSample, for an
// installed program the sample installed with it (p_strInstalledSample, relative
// to the program's directory, wherever the install tree was moved). "" when the
// program cannot tell where it is.
std::string defaultSampleTree(const std::string& p_strBuildDir, const std::string& p_strSourceSample,
                              const std::string& p_strInstalledSample);

// Copies the tree p_strSample into a new temporary directory (under $TMPDIR,
// else /tmp, named p_strPrefix.XXXXXX) and adds the camera's standard
// directories that the copy lacks; an empty p_strSample gives a tree of those
// directories alone. Returns the directory, or "" with the reason in p_strError.
std::string makeWorkingCopy(const std::string& p_strSample, const std::string& p_strPrefix, std::string& p_strError);
// Removes a working copy made by makeWorkingCopy.
void removeWorkingCopy(const std::string& p_strDir);

// The tree's sensor model (host path): the first of kModelNames at the top of
// p_strTreeDir that is a regular file, or "" when there is none.
std::string findSensorModel(const std::string& p_strTreeDir);

// The machine information and the modules of the module configuration that fit
// its hardware, read through the platform's parsers from the current device
// root, as the camera application reads them. False when the machine
// information does not parse (info and list then hold what was read).
bool machineModules(MachineInfo& p_objInfo, std::list<ModuleConfigure>& p_listModules);

// Largest device file readDeviceBytes reads.
extern const size_t kMaxDeviceFileBytes;  // 16 MiB
// Whole content of the regular file given by device path; false, with one line
// in p_strError that names the device path and says why ("P: not a regular
// file"), for a directory, a FIFO, a device, a missing file or one larger than
// kMaxDeviceFileBytes. Never blocks on a FIFO.
bool readDeviceBytes(const std::string& p_strDevicePath, std::vector<uint8_t>& p_vecBytes, std::string& p_strError);
// Writes or deletes a small device file; false on failure.
bool writeDeviceText(const std::string& p_strDevicePath, const std::string& p_strText);
bool removeDeviceFile(const std::string& p_strDevicePath);
// "name size" lines of the regular files of a device directory, sorted by name
// (dot files, such as the sample's .gitkeep, are left out).
bool listDeviceDir(const std::string& p_strDeviceDir, std::vector<std::string>& p_vecLines);

// Hex dump lines ("00000010  22 00 00 00 ..."), 16 bytes a line.
std::vector<std::string> hexLines(const std::vector<uint8_t>& p_vecBytes, size_t p_nMax);

}  // namespace devicetree

#endif
