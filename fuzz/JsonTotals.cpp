#include "JsonTotals.h"

#include <nlohmann/json.hpp>

namespace fuzzsupport {

namespace {

class TotalsReader : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit TotalsReader(JsonTotals& p_stTotals) : m_stTotals(p_stTotals) {}

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override { return total(value); }
    bool number_unsigned(number_unsigned_t value) override { return total(static_cast<int64_t>(value)); }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        if (m_nDepth == 2 && m_strTop == "tests") ++m_stTotals.tests;
        ++m_nDepth;
        return true;
    }
    bool end_object() override { return --m_nDepth >= 0; }
    bool start_array(std::size_t) override {
        ++m_nDepth;
        return true;
    }
    bool end_array() override { return --m_nDepth >= 0; }
    bool key(string_t& name) override {
        if (m_nDepth == 1) m_strTop = name;
        if (m_nDepth == 2) m_strKey = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool total(int64_t value) {
        if (m_nDepth == 2 && m_strTop == "totals") {
            if (m_strKey == "failures") m_stTotals.failures = value;
            if (m_strKey == "warnings") m_stTotals.warnings = value;
        }
        return true;
    }

    JsonTotals& m_stTotals;
    int m_nDepth = 0;
    std::string m_strTop, m_strKey;  // the member being read at depth 1 and at depth 2
};

}  // namespace

bool readJsonTotals(const std::string& p_strText, JsonTotals& p_stTotals) {
    p_stTotals = JsonTotals();
    TotalsReader reader(p_stTotals);
    return nlohmann::json::sax_parse(p_strText, &reader);
}

}  // namespace fuzzsupport
