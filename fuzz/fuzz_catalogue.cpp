// Fuzz target: the catalogue's description of controls from a style text, and
// the cutting of a parameter text into the stretches that validation checks.
//
// Input: style text, NUL, parameter text. Properties: every key of the key
// list and every id of the style is described without a fault; a control
// without its element has no style fields, and its step is never negative; the
// stretches lie in the text in order, apart, exactly as written, with only
// blanks and commas between them; every stretch read as a pair is read with the
// same key and value by the codec that setParameters uses.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "FuzzSupport.h"
#include "ISensorController.h"
#include "SensorKeyVal.h"

namespace {

const u32 kListedKeys[] = {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) key,
#include "SensorKeys.def"
};

// The keys of the key list, then the numbers that stand in "id" attributes of the style.
std::vector<SensorControl> controlsFor(const std::string& style) {
    std::vector<SensorControl> controls;
    for (u32 key : kListedKeys) {
        controls.push_back(SensorControl());
        controls.back().nKey = key;
    }
    const std::string marker = "id=\"";
    for (size_t pos = style.find(marker); pos != std::string::npos && controls.size() < 400;
         pos = style.find(marker, pos + 1)) {
        controls.push_back(SensorControl());
        controls.back().nKey = static_cast<u32>(atoi(style.c_str() + pos + marker.size()));
    }
    return controls;
}

void checkDescription(const std::string& style) {
    fuzzsupport::GuardedText text(style);
    std::vector<SensorControl> controls = controlsFor(style);
    describeFromStyle(text.data(), controls);
    FUZZ_REQUIRE(text.data() == style);
    for (const SensorControl& c : controls) {
        FUZZ_REQUIRE(c.nStep >= 0);
        if (!c.bInStyle) FUZZ_REQUIRE(c.strName.empty() && c.strType.empty() && !c.bHasRange && c.vecMenu.empty());
        // Any value gets a verdict of the style's.
        for (s32 value : {c.nMin, c.nMax, 0, INT_MIN, INT_MAX}) {
            SensorPairVerdict verdict = styleVerdict(c, value);
            FUZZ_REQUIRE(verdict == SNS_PAIR_ACCEPTED || verdict == SNS_PAIR_OUTSIDE_RANGE ||
                         verdict == SNS_PAIR_OUTSIDE_MENU);
        }
    }
}

bool isSeparator(char c) { return c == ',' || isspace(static_cast<unsigned char>(c)) != 0; }

void checkStretches(const std::string& text) {
    size_t end = 0;
    for (const ParamStretch& s : splitParameterText(text)) {
        FUZZ_REQUIRE(s.nOffset >= end && !s.strText.empty());
        for (size_t i = end; i < s.nOffset; ++i) FUZZ_REQUIRE(isSeparator(text[i]));
        FUZZ_REQUIRE(text.compare(s.nOffset, s.strText.size(), s.strText) == 0);
        end = s.nOffset + s.strText.size();
        if (!s.bPair) continue;
        KeyVal read[2] = {};
        u32 count = 0;
        keyval_str2st(s.strText, read, &count, 2);
        FUZZ_REQUIRE(count == 1 && read[0].key == s.nKey && read[0].value == s.nValue);
    }
    for (size_t i = end; i < text.size(); ++i) FUZZ_REQUIRE(isSeparator(text[i]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = fuzzsupport::splitInput(data, size, 2);
    checkDescription(parts[0]);
    checkStretches(parts[1]);
    return 0;
}
