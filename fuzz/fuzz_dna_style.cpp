// Fuzz target: getDnaStyle and getFctData with a fuzzed style and fuzzed ISP answers.
//
// Input: style text, NUL, then the ISP's answers, read field by field: display
// flags and failures, then the dynamic command list and a range record per
// command (ids are mostly taken from the style's own "id" attributes, so that
// the trimming has something to work on). The answers reach the library only
// through the host ISP controls. Properties: both functions return SNS_SUCCESS,
// the style text is not changed, and the factory list fits the caller's buffer
// and holds exactly the elements of the trimmed style that carry an "id" and a
// "value".
#include <fuzzer/FuzzedDataProvider.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorFile.h"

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

// Puts the answers into the host ISP of channel 0; returns the WDR flag.
bool loadAnswers(FuzzedDataProvider& answers, const std::vector<uint32_t>& ids) {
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
    return (flags & 1) != 0;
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = fuzzsupport::splitInput(data, size, 2);
    const std::string& style = parts[0];
    host::resetSimulation();
    FuzzedDataProvider answers(reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size());
    const bool bShowWDR = loadAnswers(answers, styleIds(style));

    // The style text ends right before an inaccessible page.
    fuzzsupport::GuardedText styleText(style);
    std::string trimmed;
    FUZZ_REQUIRE(getDnaStyle(1, styleText.data(), trimmed, bShowWDR) == SNS_SUCCESS);

    // The caller's factory buffer: exactly its capacity, so a write past it is caught.
    std::vector<KeyVal> factory(ISensorController::kFactoryCapacity);
    u32 nFactory = 0xFFFFFFFFu;
    FUZZ_REQUIRE(getFctData(1, styleText.data(), factory.data(), &nFactory, bShowWDR) == SNS_SUCCESS);
    FUZZ_REQUIRE(strcmp(styleText.data(), style.c_str()) == 0);
    FUZZ_REQUIRE(nFactory <= ISensorController::kFactoryCapacity);

    // Same ISP answers, same trimmed style: the list is that style's valued elements.
    TiXmlDocument doc;
    doc.Parse(trimmed.c_str(), nullptr, TIXML_ENCODING_UTF8);
    u32 nValued = countValued(doc.RootElement());
    FUZZ_REQUIRE(nFactory ==
                 (nValued < ISensorController::kFactoryCapacity ? nValued : ISensorController::kFactoryCapacity));
    return 0;
}
