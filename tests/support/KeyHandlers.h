// The controller's key handlers by name ("doIaCmd", "doHwdr", ...), for the
// tests' own key tables: one list, independent of the library's key list.
#ifndef TESTS_SUPPORT_KEYHANDLERS_H
#define TESTS_SUPPORT_KEYHANDLERS_H

#include <string>

#include "ISensorController.h"
#include "SensorTypes.h"
#include "keycmd.h"

namespace testsupport {

// Rows of the key-command map as the library builds it: one a line of
// SensorKeys.def. Tests that only need the map's size use this; the
// conformance table (test_keycmd_map.cpp) states its 138 rows itself.
constexpr u32 kKeyCmdMapRows = 0
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) +1
#include "SensorKeys.def"
    ;
// Their keys in row order, and the last row's key, for tests that search the
// map's end.
constexpr u32 kKeyCmdMapKeys[] = {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) key,
#include "SensorKeys.def"
};
constexpr u32 kKeyCmdMapLastKey = kKeyCmdMapKeys[kKeyCmdMapRows - 1];

// The handler of that name; null for "" (a row without a handler). An unknown
// name fails the test and gives null.
KeyHandler keyHandlerNamed(const std::string& name);
// The handler a map row names in its func_name ("&ISensorController::doHwdr",
// or "NULL" for none); an unknown name fails the test and gives null.
KeyHandler keyHandlerOfRow(const keycmd& row);

}  // namespace testsupport

#endif
