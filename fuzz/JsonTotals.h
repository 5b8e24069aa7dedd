// What sensor-lint's JSON form says of a run, read as the text is parsed (no
// document is built). Checking code of the targets, built without coverage
// instrumentation: its own paths are no feature of the input.
#ifndef FUZZ_JSONTOTALS_H
#define FUZZ_JSONTOTALS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

struct JsonTotals {
    size_t tests = 0;       // objects in the "tests" array
    int64_t failures = -1;  // "totals"."failures", -1 when absent
    int64_t warnings = -1;  // "totals"."warnings", -1 when absent
};

// False when p_strText is no JSON text.
bool readJsonTotals(const std::string& p_strText, JsonTotals& p_stTotals);

}  // namespace fuzzsupport

#endif
