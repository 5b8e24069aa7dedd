// Fuzz target: id lists "(34,2337,2384)" read by parseSensorParameter and getParameters.
//
// Properties: parseSensorParameter accepts exactly the texts that open with "(",
// whose first ")" is their last character with something between the two, and
// gives the inside cut at every ","; getParameters accepts the same texts, leaves
// the output alone for a refused one, and otherwise replaces it by pairs of the
// listed keys, in list order.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "SensorKeyVal.h"

namespace {

ISensorController* g_pController = nullptr;

// The accepted form, stated independently of the code under test.
bool isWellFormed(const std::string& text) {
    if (text.size() < 3 || text[0] != '(') return false;
    return text.find(')') == text.size() - 1;
}

std::string joinItems(const std::vector<std::string>& items) {
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + items[i];
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    // This target reads no host trace; recording it costs every call a copy.
    host::setTraceEnabled(false);
    // A store with a current scheme, so that reads come from the cache as well
    // as from the ISP: scheme 0 holds two keys, the others are the ISP's.
    g_pController = new ISensorController();
    const KeyVal factory[] = {{KEY_SCHEME_MODE, 0}, {KEY_BRIGHTNESS, 50}, {KEY_SATURATION, 60}};
    ISensorControllerTestAccess::buildStoreFromFactory(*g_pController, 1, factory, 3);
    ISensorControllerTestAccess::buildKeyCmdMap(*g_pController);
    g_pController->setParamScheme(0);
    host::ispInjectFailure(0, 2353, -1, -1);  // one key the ISP refuses to read
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string ids(reinterpret_cast<const char*>(data), size);

    std::vector<std::string> items;
    const bool bParsed = g_pController->parseSensorParameter(ids, items);
    FUZZ_REQUIRE(bParsed == isWellFormed(ids));
    if (bParsed) FUZZ_REQUIRE(joinItems(items) == ids.substr(1, ids.size() - 2));

    std::string out = "untouched";
    const bool bRead = g_pController->getParameters(ids, out);
    FUZZ_REQUIRE(bRead == bParsed);
    if (!bRead) {
        FUZZ_REQUIRE(out == "untouched");
        return 0;
    }

    // The output is whole pairs, no more than the items, keys in list order.
    std::vector<KeyVal> pairs(items.size());
    u32 nPairs = 0;
    keyval_str2st(out, pairs.data(), &nPairs, static_cast<u32>(pairs.size()));
    std::string rendered;
    keyval_st2str(rendered, pairs.data(), nPairs);
    FUZZ_REQUIRE(rendered == out);
    size_t nItem = 0;
    for (u32 i = 0; i < nPairs; ++i) {
        while (nItem < items.size() && static_cast<u32>(strtoll(items[nItem].c_str(), nullptr, 10)) != pairs[i].key)
            ++nItem;
        FUZZ_REQUIRE(nItem < items.size());
        ++nItem;
    }
    return 0;
}
