// Test helpers that build the library's own files independently of it: scheme
// file images and small style documents.
#ifndef TESTS_SUPPORT_DEVICEFILES_H
#define TESTS_SUPPORT_DEVICEFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "ModuleConfigure.h"

namespace testsupport {

// The little-endian image of a scheme file holding these records.
std::vector<uint8_t> schemeFileBytes(const std::vector<KeyVal>& records);
// Device path of a scheme file: sensor<N>.cfg, or sensor-thermal<N>.cfg for camera 2.
std::string schemeFilePath(int scheme, int camera = 1);
// A style document with one <item id value/> per setting, in order: the first
// five in a tab "scheme" (the scheme keys), the rest in a tab "image".
std::string styleDocumentOf(const std::vector<KeyVal>& settings);
// A module configuration (id 3, parameters "app") whose detail sets max_scheme.
ModuleConfigure moduleConfigWithSchemes(int schemeSum);

}  // namespace testsupport

#endif
