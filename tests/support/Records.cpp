// Parameter records of the tests: scheme arrays as records, comparisons that name what differs.
#include "Records.h"

#include <sstream>

#include "DeviceRoot.h"

namespace testsupport {

namespace {

std::string text(const KeyVal& p_stRecord) {
    std::ostringstream os;
    PrintTo(p_stRecord, &os);
    return os.str();
}

// Appends a line per differing record (at most 10) and one for a difference in the numbers.
void describeDifferences(const std::string& p_strWhere, const std::vector<KeyVal>& p_vecExpected,
                         const std::vector<KeyVal>& p_vecActual, std::string& p_strOut, int& p_nShown) {
    for (size_t i = 0; i < p_vecExpected.size() && i < p_vecActual.size(); ++i) {
        if (p_vecExpected[i] == p_vecActual[i]) continue;
        if (p_nShown++ < 10)
            p_strOut += p_strWhere + "record " + std::to_string(i) + ": expected " + text(p_vecExpected[i]) +
                        ", holds " + text(p_vecActual[i]) + "\n";
    }
    if (p_vecExpected.size() != p_vecActual.size()) {
        ++p_nShown;
        p_strOut += p_strWhere + std::to_string(p_vecActual.size()) + " records, expected " +
                    std::to_string(p_vecExpected.size()) + "\n";
    }
}

::testing::AssertionResult verdict(const std::string& p_strDifferences, int p_nDiffering) {
    if (p_nDiffering == 0) return ::testing::AssertionSuccess();
    std::string more = p_nDiffering > 10 ? "(" + std::to_string(p_nDiffering) + " differences in all)\n" : "";
    return ::testing::AssertionFailure() << "\n" << p_strDifferences << more;
}

}  // namespace

std::vector<KeyVal> schemeRecords(const ISensorController& p_objController, uint32_t p_nScheme) {
    const KeyVal* p = p_objController.getSchemeArray(p_nScheme);
    if (p == nullptr) return {};
    return std::vector<KeyVal>(p, p + p_objController.getKeyValSum());
}

int32_t recordedValue(ISensorController& p_objController, uint32_t p_nScheme, uint32_t p_nKey) {
    u32 value = 0;
    EXPECT_GE(p_objController.getKeyValFromCache(p_nScheme, p_nKey, value), 0)
        << "key " << p_nKey << " in scheme " << p_nScheme;
    return static_cast<int32_t>(value);
}

Snapshot snapshotOf(const ISensorController& p_objController, uint32_t p_nLastScheme) {
    Snapshot s;
    for (uint32_t i = 0; i <= p_nLastScheme; ++i) s.push_back(schemeRecords(p_objController, i));
    return s;
}

::testing::AssertionResult SameRecords(const std::vector<KeyVal>& p_vecExpected,
                                       const std::vector<KeyVal>& p_vecActual) {
    std::string out;
    int n = 0;
    describeDifferences("", p_vecExpected, p_vecActual, out, n);
    return verdict(out, n);
}

::testing::AssertionResult SameSnapshot(const Snapshot& p_expected, const Snapshot& p_actual) {
    std::string out;
    int n = 0;
    for (size_t s = 0; s < p_expected.size() && s < p_actual.size(); ++s)
        describeDifferences("scheme " + std::to_string(s) + ", ", p_expected[s], p_actual[s], out, n);
    if (p_expected.size() != p_actual.size()) {
        ++n;
        out += std::to_string(p_actual.size()) + " schemes, expected " + std::to_string(p_expected.size()) + "\n";
    }
    return verdict(out, n);
}

std::vector<uint8_t> schemeFileBytes(const std::vector<KeyVal>& p_vecRecords) {
    std::vector<uint8_t> out;
    for (const KeyVal& r : p_vecRecords)
        for (uint32_t word : {r.key, static_cast<uint32_t>(r.value)})
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(word >> (8 * b)));
    return out;
}

std::vector<KeyVal> recordsOfBytes(const std::vector<uint8_t>& p_vecBytes) {
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(p_vecBytes[at]) | static_cast<uint32_t>(p_vecBytes[at + 1]) << 8 |
               static_cast<uint32_t>(p_vecBytes[at + 2]) << 16 | static_cast<uint32_t>(p_vecBytes[at + 3]) << 24;
    };
    std::vector<KeyVal> out;
    for (size_t i = 0; i + 8 <= p_vecBytes.size(); i += 8) out.push_back({word(i), static_cast<int32_t>(word(i + 4))});
    return out;
}

::testing::AssertionResult SameRecordBytes(const std::vector<uint8_t>& p_vecExpected,
                                           const std::vector<uint8_t>& p_vecActual) {
    if (p_vecExpected == p_vecActual) return ::testing::AssertionSuccess();
    std::string out;
    int n = 0;
    describeDifferences("", recordsOfBytes(p_vecExpected), recordsOfBytes(p_vecActual), out, n);
    for (const std::vector<uint8_t>* bytes : {&p_vecExpected, &p_vecActual}) {
        if (bytes->size() % 8 != 0) {
            ++n;
            out += std::string(bytes == &p_vecExpected ? "expected" : "held") + " image of " +
                   std::to_string(bytes->size()) + " bytes ends in a cut record\n";
        }
    }
    if (n == 0) {
        out = "the images differ\n";
        n = 1;
    }
    return verdict(out, n);
}

::testing::AssertionResult FileHoldsRecords(const std::string& p_strDevicePath,
                                            const std::vector<KeyVal>& p_vecExpected) {
    ::testing::AssertionResult result =
        SameRecordBytes(schemeFileBytes(p_vecExpected), readDeviceBytes(p_strDevicePath));
    if (!result) result << "in " << p_strDevicePath;
    return result;
}

}  // namespace testsupport
