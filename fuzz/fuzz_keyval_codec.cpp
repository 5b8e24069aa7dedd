// Fuzz target: the parameter text codec (text to KeyVal array and back).
//
// The input is parameter text. Properties: a bounded parse never writes past its
// capacity and gives a prefix of the unbounded parse; what is parsed renders to
// pairs that parse back to the same entries; the input read as raw records
// renders to text that parses back to those records.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SensorKeyVal.h"

namespace {

bool sameEntries(const std::vector<KeyVal>& a, const std::vector<KeyVal>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
    }
    return true;
}

// Parses with an array of exactly the capacity (so a write past it is a heap overflow).
std::vector<KeyVal> parseBounded(const std::string& text, u32 capacity) {
    std::vector<KeyVal> out(capacity);
    u32 count = 0xFFFFFFFFu;
    keyval_str2st(text, out.data(), &count, capacity);
    FUZZ_REQUIRE(count <= capacity);
    out.resize(count);
    return out;
}

std::string render(std::vector<KeyVal> entries) {
    std::string text;
    keyval_st2str(text, entries.data(), static_cast<u32>(entries.size()));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The unbounded form: every pair needs its own "(", so that many entries suffice.
    u32 nOpen = 0;
    for (char c : text) nOpen += c == '(';
    std::vector<KeyVal> all(nOpen);
    u32 nAll = 0xFFFFFFFFu;
    keyval_str2st(text, all.data(), &nAll);
    FUZZ_REQUIRE(nAll <= nOpen);
    all.resize(nAll);

    // A small capacity cuts the list; a large one gives it whole.
    for (u32 capacity : {0u, 1u, 3u, nOpen + 1}) {
        std::vector<KeyVal> part = parseBounded(text, capacity);
        size_t nExpected = capacity < all.size() ? capacity : all.size();
        FUZZ_REQUIRE(sameEntries(part, std::vector<KeyVal>(all.begin(), all.begin() + nExpected)));
    }

    // Rendering what was parsed, then parsing it again, is the identity; the
    // rendering is appended and has no separators.
    std::string rendered = render(all);
    FUZZ_REQUIRE(sameEntries(parseBounded(rendered, nAll + 1), all));
    std::string prefixed = "x";
    keyval_st2str(prefixed, all.data(), nAll);
    FUZZ_REQUIRE(prefixed == "x" + rendered);
    FUZZ_REQUIRE(rendered.find_first_not_of("()-,0123456789") == std::string::npos);

    // Arbitrary records (the input as raw KeyVal memory) survive the text form.
    std::vector<KeyVal> records(size / sizeof(KeyVal));
    if (!records.empty()) memcpy(records.data(), data, records.size() * sizeof(KeyVal));
    FUZZ_REQUIRE(sameEntries(parseBounded(render(records), static_cast<u32>(records.size())), records));
    return 0;
}
