// The rules on the scheme files of a tree: their records against the factory
// list, and the daily windows the sensor thread judges.
#ifndef TOOLS_LINT_SCHEMERULES_H
#define TOOLS_LINT_SCHEMERULES_H

#include <cstdint>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "LintFault.h"

namespace sensorlint {

// The records of a scheme file image (8 bytes each, little-endian; a cut
// record at the end is left out).
std::vector<KeyVal> schemeRecords(const std::vector<uint8_t>& p_vecBytes);

// Checks a scheme file against the factory list (scheme-files).
void checkSchemeFile(const std::vector<uint8_t>& p_vecBytes, const std::vector<KeyVal>& p_vecFactory,
                     const KeyNames& p_objKeys, Faults& p_vecFaults);

// One user scheme as the sensor thread will see it.
struct SchemeWindowSource {
    std::string file;  // where its window comes from (for the report)
    std::vector<KeyVal> records;
    bool fromFile = true;  // false: created from the factory list at start
};

// Warnings on the daily windows of the user schemes (scheme-windows), each
// placed in its source's file. Only used when scheme 0 selects schemes by time.
struct WindowWarning {
    std::string file;
    std::string reason;
};
std::vector<WindowWarning> judgeWindows(const std::vector<SchemeWindowSource>& p_vecSchemes);

// The value of a key in a scheme (the first entry with it), false when absent.
bool schemeValue(const std::vector<KeyVal>& p_vecRecords, uint32_t p_nKey, int32_t& p_nValue);

}  // namespace sensorlint

#endif
