// The library's own files written and read by the tests independently of the
// library: scheme files, the version file, small style documents, machine
// information and module configurations.
#ifndef TESTS_SUPPORT_DEVICEFILES_H
#define TESTS_SUPPORT_DEVICEFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "ModuleConfigure.h"

namespace testsupport {

extern const char kVersionFile[];      // "/mnt/mtd/code/config_file/snsversion.cfg"
extern const char kMachineInfoFile[];  // "/mnt/mtd/code/factory_setting/machineinfo.ini"

// Device path of a scheme file: sensor<N>.cfg, or sensor-thermal<N>.cfg for camera 2.
std::string schemeFilePath(int scheme, int camera = 1);
// Writes records as a scheme file holds them (little-endian key and value) to a
// device path, or to the scheme file of a camera.
void writeRecordsFile(const std::string& devicePath, const std::vector<KeyVal>& records);
void writeSchemeFile(int scheme, const std::vector<KeyVal>& records, int camera = 1);
// The whole records of a scheme file (empty when there is none).
std::vector<KeyVal> readSchemeFile(int scheme, int camera = 1);
// The value a scheme file holds for a key (its first record of the key); fails
// the test, and gives 0, when the file holds no such record.
int32_t schemeFileValue(int scheme, uint32_t key, int camera = 1);
// The version file holding a version number (four little-endian bytes).
void writeVersionFile(uint32_t version);
// Machine information of a device type, hardware model and code.
void writeMachineInfo(int deviceType, const std::string& model = "HostCam", const std::string& code = "HC1");

// A style document with one <item id value/> per setting, in order: the first
// five in a tab "scheme" (the scheme keys), the rest in a tab "image".
std::string styleDocumentOf(const std::vector<KeyVal>& settings);
// A module configuration (id 3, parameters "app") whose detail sets max_scheme.
ModuleConfigure moduleConfigWithSchemes(int schemeSum);

}  // namespace testsupport

#endif
