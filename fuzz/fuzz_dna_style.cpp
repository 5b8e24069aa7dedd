// Fuzz target: getDnaStyle and getFctData with a fuzzed style and fuzzed ISP answers.
//
// Input: style text, NUL, then the ISP's answers, read field by field: display
// flags and failures, then the dynamic command list and a range record per
// command (ids are mostly taken from the style's own "id" attributes, so that
// the trimming has something to work on). The answers reach the library only
// through the host ISP controls.
//
// Each input trims the style once and parses each text once, as getFctData's
// steps do. Bit 8 of the flags picks the path:
// - clear: getDnaStyle, then getFctData's own further steps on its text (the
//   trimmed text parsed, style2KeyVal into a buffer of the factory capacity);
//   the list must hold exactly the valued elements (with "id" and "value") of
//   that document, cut to the capacity;
// - set: getFctData itself; its list must fit the caller's buffer.
// Both: the functions return SNS_SUCCESS and the style text is not changed.
#include <fuzzer/FuzzedDataProvider.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorFile.h"
#include "config/SensorXml.h"

namespace {

// The numbers that stand in "id" attributes of the style, in text order.
std::vector<uint32_t> styleIds(const std::string& style) {
    std::vector<uint32_t> ids;
    const std::string marker = "id=\"";
    for (size_t pos = style.find(marker); pos != std::string::npos; pos = style.find(marker, pos + 1)) {
        ids.push_back(static_cast<uint32_t>(strtoul(style.c_str() + pos + marker.size(), nullptr, 10)));
    }
    return ids;
}

const int kFailureCodes[] = {-1, -4, -5, 7};
const uint32_t kSpecialIds[] = {10, 11, 49, 50, 1537};

uint32_t pickCommand(FuzzedDataProvider& answers, const std::vector<uint32_t>& ids) {
    switch (answers.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
        case 1:
            if (!ids.empty()) return ids[answers.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)];
            return answers.ConsumeIntegral<uint32_t>();
        case 2:
            return answers.PickValueInArray(kSpecialIds);
        default:
            return answers.ConsumeIntegral<uint32_t>();
    }
}

struct Flags {
    bool bShowWDR;
    bool bFactoryPath;
};

// Puts the answers into the host ISP of channel 0; returns the flags of the run.
Flags loadAnswers(FuzzedDataProvider& answers, const std::vector<uint32_t>& ids) {
    const uint8_t flags = answers.ConsumeIntegral<uint8_t>();
    setshowBeawayFalg((flags & 2) != 0);
    if (flags & 4) host::ispInjectFailure(0, 4112, 1, answers.PickValueInArray(kFailureCodes));

    std::vector<uint32_t> commands(answers.ConsumeIntegralInRange<size_t>(0, 20));
    for (uint32_t& cmd : commands) {
        cmd = pickCommand(answers, ids);
        const int nRange = answers.ConsumeIntegralInRange<int>(0, 3);
        if (nRange == 0) continue;  // no range: the range query fails
        if (nRange == 1) host::ispInjectFailure(0, cmd, 2, answers.PickValueInArray(kFailureCodes));
        host::IspRange range;
        range.kind = answers.ConsumeIntegralInRange<int32_t>(-1, 2);
        range.defaultValue = answers.ConsumeBool() ? answers.ConsumeIntegralInRange<int32_t>(-2, 16)
                                                   : answers.ConsumeIntegral<int32_t>();
        range.items.resize(answers.ConsumeIntegralInRange<size_t>(0, 70));
        for (int32_t& item : range.items) {
            item = answers.ConsumeBool() ? answers.ConsumeIntegralInRange<int32_t>(-2, 16)
                                         : answers.ConsumeIntegral<int32_t>();
        }
        host::ispSetRange(0, cmd, range);
    }
    host::ispSetCommandList(0, commands);
    return Flags{(flags & 1) != 0, (flags & 8) != 0};
}

// Number of elements of the document carrying both "id" and "value".
u32 countValued(const TiXmlElement* element) {
    if (element == nullptr) return 0;
    u32 n = element->Attribute("id") != nullptr && element->Attribute("value") != nullptr ? 1 : 0;
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        n += countValued(child);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    // This target reads no host trace; recording it costs every call a copy.
    host::setTraceEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = fuzzsupport::splitInput(data, size, 2);
    const std::string& style = parts[0];
    host::resetSimulation();
    FuzzedDataProvider answers(reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size());
    const Flags flags = loadAnswers(answers, styleIds(style));

    // The style text ends right before an inaccessible page; the caller's
    // factory buffer is exactly its capacity, so a write past either is caught.
    fuzzsupport::GuardedText styleText(style);
    std::vector<KeyVal> factory(ISensorController::kFactoryCapacity);
    u32 nFactory = 0xFFFFFFFFu;
    if (flags.bFactoryPath) {
        FUZZ_REQUIRE(getFctData(1, styleText.data(), factory.data(), &nFactory, flags.bShowWDR) == SNS_SUCCESS);
        FUZZ_REQUIRE(nFactory <= ISensorController::kFactoryCapacity);
    } else {
        std::string trimmed;
        FUZZ_REQUIRE(getDnaStyle(1, styleText.data(), trimmed, flags.bShowWDR) == SNS_SUCCESS);
        SensorXmlDocument doc;
        doc.LoadMem(trimmed.c_str(), TIXML_ENCODING_UTF8);
        nFactory = 0;
        const u32 nValued = countValued(doc.RootElement());
        const int nRet =
            style2KeyVal(doc.RootElement(), factory.data(), &nFactory, ISensorController::kFactoryCapacity);
        FUZZ_REQUIRE(nFactory == std::min(nValued, ISensorController::kFactoryCapacity));
        FUZZ_REQUIRE((nRet == 0) == (nValued <= ISensorController::kFactoryCapacity));
    }
    FUZZ_REQUIRE(strcmp(styleText.data(), style.c_str()) == 0);
    // The answers go with this input: a run that left them for the next one to
    // free would look like a leak to libFuzzer, which then runs it again.
    host::resetSimulation();
    return 0;
}
