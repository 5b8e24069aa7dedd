// Request bodies of the workbench's API: JSON objects checked before anything
// is applied. A body is refused with a message saying what is wrong when it is
// not JSON, not an object, names a member the request does not take, or gives
// a value that is not a 32-bit integer (or lies outside the member's range).
//
// Pure functions; any thread.
#ifndef WORKBENCH_JSONREQUEST_H
#define WORKBENCH_JSONREQUEST_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace workbench {

// One member a request takes.
struct BodyField {
    const char* name;
    int32_t min;
    int32_t max;
};

// Parses an object whose members are all among p_vecFields, each a 32-bit
// integer within its range; an empty body counts as {}. True with the members
// given in p_mapValues; false with the reason in p_strError.
bool parseFields(const std::string& p_strBody, const std::vector<BodyField>& p_vecFields,
                 std::map<std::string, int32_t>& p_mapValues, std::string& p_strError);

// Parses an object of parameter values: member names are key ids in decimal
// ("34"), values 32-bit integers. True with the pairs in the object's order;
// false with the reason in p_strError. An empty object is refused.
bool parseKeyValues(const std::string& p_strBody, std::vector<std::pair<uint32_t, int32_t>>& p_vecPairs,
                    std::string& p_strError);

}  // namespace workbench

#endif
