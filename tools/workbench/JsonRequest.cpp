// Checks of the API's request bodies.
#include "JsonRequest.h"

#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace workbench {

namespace {

using ordered_json = nlohmann::ordered_json;

std::string shown(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Parses the body as one JSON object; "" is {}.
bool parseObject(const std::string& p_strBody, ordered_json& p_objBody, std::string& p_strError) {
    if (p_strBody.find_first_not_of(" \t\r\n") == std::string::npos) {
        p_objBody = ordered_json::object();
        return true;
    }
    // A NUL byte ends the text for some readers and not for others: no body has one.
    const size_t nul = p_strBody.find('\0');
    if (nul != std::string::npos) {
        p_strError = "malformed JSON: a NUL byte at offset " + std::to_string(nul);
        return false;
    }
    // The parser reports errors as exceptions; they end here as a result.
    try {
        p_objBody = ordered_json::parse(p_strBody);
    } catch (const ordered_json::parse_error& e) {
        std::string what = e.what();
        size_t tag = what.find("] ");
        p_strError = "malformed JSON: " + (tag == std::string::npos ? what : what.substr(tag + 2));
        return false;
    } catch (const ordered_json::exception& e) {  // a number beyond a double's range (1e400)
        std::string what = e.what();
        size_t tag = what.find("] ");
        p_strError = "value out of range: " + (tag == std::string::npos ? what : what.substr(tag + 2));
        return false;
    }
    if (!p_objBody.is_object()) {
        p_strError = "the body must be a JSON object, not " + std::string(p_objBody.type_name());
        return false;
    }
    return true;
}

// A JSON integer that fits 32 bits; booleans, fractions and texts do not count.
bool toInt32(const ordered_json& p_objValue, int32_t& p_nValue) {
    if (p_objValue.is_number_unsigned()) {
        uint64_t v = p_objValue.get<uint64_t>();
        if (v > static_cast<uint64_t>(INT32_MAX)) return false;
        p_nValue = static_cast<int32_t>(v);
        return true;
    }
    if (p_objValue.is_number_integer()) {
        int64_t v = p_objValue.get<int64_t>();
        if (v < INT32_MIN || v > INT32_MAX) return false;
        p_nValue = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

}  // namespace

bool parseFields(const std::string& p_strBody, const std::vector<BodyField>& p_vecFields,
                 std::map<std::string, int32_t>& p_mapValues, std::string& p_strError) {
    ordered_json body;
    if (!parseObject(p_strBody, body, p_strError)) return false;
    std::map<std::string, int32_t> values;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const BodyField* field = nullptr;
        for (const BodyField& f : p_vecFields)
            if (it.key() == f.name) field = &f;
        if (field == nullptr) {
            std::string known;
            for (const BodyField& f : p_vecFields)
                known += std::string(known.empty() ? "" : ", ") + "\"" + f.name + "\"";
            p_strError = "unknown key \"" + it.key() + "\" (" +
                         (known.empty() ? "this request takes none" : "known: " + known) + ")";
            return false;
        }
        int32_t v = 0;
        if (!toInt32(it.value(), v)) {
            p_strError = "value of \"" + it.key() + "\" is not a 32-bit integer: " + shown(it.value());
            return false;
        }
        if (v < field->min || v > field->max) {
            p_strError = "value of \"" + it.key() + "\" is outside " + std::to_string(field->min) + ".." +
                         std::to_string(field->max) + ": " + std::to_string(v);
            return false;
        }
        values[it.key()] = v;
    }
    p_mapValues.swap(values);
    return true;
}

bool parseKeyValues(const std::string& p_strBody, std::vector<std::pair<uint32_t, int32_t>>& p_vecPairs,
                    std::string& p_strError) {
    ordered_json body;
    if (!parseObject(p_strBody, body, p_strError)) return false;
    if (body.empty()) {
        p_strError = "no values given: the body maps key ids to values, e.g. {\"34\": 60}";
        return false;
    }
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const std::string& name = it.key();
        bool digits = !name.empty() && name.size() <= 10 && name.find_first_not_of("0123456789") == std::string::npos;
        unsigned long long key = digits ? strtoull(name.c_str(), nullptr, 10) : 0;
        if (!digits || key > UINT32_MAX) {
            p_strError = "unknown key \"" + name + "\" (keys are key ids in decimal, e.g. \"34\")";
            return false;
        }
        int32_t v = 0;
        if (!toInt32(it.value(), v)) {
            p_strError = "value of \"" + name + "\" is not a 32-bit integer: " + shown(it.value());
            return false;
        }
        pairs.emplace_back(static_cast<uint32_t>(key), v);
    }
    p_vecPairs.swap(pairs);
    return true;
}

}  // namespace workbench
