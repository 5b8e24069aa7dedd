// Parameter records in the tests: KeyVal compared and printed, a controller's
// scheme arrays as records, and whole sets of records compared so that a
// failure names each record that differs.
#ifndef TESTS_SUPPORT_RECORDS_H
#define TESTS_SUPPORT_RECORDS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "KeyVal.h"

// Beside KeyVal (global namespace), so that argument lookup finds them for the
// comparisons and printing of records and of vectors of records.
inline bool operator==(const KeyVal& a, const KeyVal& b) { return a.key == b.key && a.value == b.value; }
inline bool operator!=(const KeyVal& a, const KeyVal& b) { return !(a == b); }
inline void PrintTo(const KeyVal& kv, std::ostream* os) { *os << "{" << kv.key << ", " << kv.value << "}"; }

namespace testsupport {

// The records of one scheme array of a controller (the factory slot is index
// nSchemeSum); empty when the store has no such array.
std::vector<KeyVal> schemeRecords(const ISensorController& p_objController, uint32_t p_nScheme);

// The value a scheme of the controller records for a key (its first entry of
// the key); fails the test, and gives 0, when the scheme holds no such entry.
int32_t recordedValue(ISensorController& p_objController, uint32_t p_nScheme, uint32_t p_nKey);

// Every scheme array, 0 to p_nLastScheme, as records.
using Snapshot = std::vector<std::vector<KeyVal>>;
Snapshot snapshotOf(const ISensorController& p_objController, uint32_t p_nLastScheme);

// Success when both hold the same records in the same order; otherwise the
// message names each record that differs ("record 7: expected {34, 51}, holds
// {34, 50}") and a difference in their numbers.
::testing::AssertionResult SameRecords(const std::vector<KeyVal>& p_vecExpected,
                                       const std::vector<KeyVal>& p_vecActual);
// The same over schemes: "scheme 1, record 7: ...".
::testing::AssertionResult SameSnapshot(const Snapshot& p_expected, const Snapshot& p_actual);

// The little-endian image of records, as a scheme file holds them, and the whole
// records of such an image (a cut last record is left out).
std::vector<uint8_t> schemeFileBytes(const std::vector<KeyVal>& p_vecRecords);
std::vector<KeyVal> recordsOfBytes(const std::vector<uint8_t>& p_vecBytes);
// Two file images compared byte for byte; a failure names the records that
// differ (and a length that is not a whole number of records).
::testing::AssertionResult SameRecordBytes(const std::vector<uint8_t>& p_vecExpected,
                                           const std::vector<uint8_t>& p_vecActual);
// The device file holds exactly these records, byte for byte.
::testing::AssertionResult FileHoldsRecords(const std::string& p_strDevicePath,
                                            const std::vector<KeyVal>& p_vecExpected);

}  // namespace testsupport

#endif
