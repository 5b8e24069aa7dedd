// Fuzz target: mergeStyle with the module detail text, the style and the
// diversity document all fuzzed.
//
// Input: detail text, NUL, style text, NUL, diversity text. Properties: the
// merge returns SNS_SUCCESS, leaves a zero-terminated heap text in place of the
// style, and that text is the content of the merged file it saved.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostControls.h"
#include "SensorFile.h"
#include "SysConfig.h"

namespace {

const char kMergedFile[] = "/tmp/merge_style.xml";

std::string readMergedFile() {
    INT64 nLength = getFileLen(kMergedFile);
    std::vector<char> buffer(static_cast<size_t>(nLength) + 1, '\0');
    if (nLength > 0 && loadFromFile(kMergedFile, buffer.data(), nLength) <= 0) return "";
    return std::string(buffer.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    // This target reads no host trace; recording it costs every call a copy.
    host::setTraceEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts = fuzzsupport::splitInput(data, size, 3);
    ModuleConfig stConfig = {};
    strncpy(stConfig.szDetail, parts[0].c_str(), sizeof stConfig.szDetail - 1);

    // The style is a heap block owned by the caller's record; the merge may move it.
    char* szStyle = static_cast<char*>(malloc(parts[1].size() + 1));
    memcpy(szStyle, parts[1].c_str(), parts[1].size() + 1);
    // The diversity text ends right before an inaccessible page (the style
    // must stay a heap block, which the merge reallocates).
    fuzzsupport::GuardedText diversity(parts[2]);
    fuzzsupport::removeDeviceFile(kMergedFile);

    FUZZ_REQUIRE(mergeStyle(&stConfig, &szStyle, diversity.data()) == SNS_SUCCESS);
    FUZZ_REQUIRE(szStyle != nullptr);
    FUZZ_REQUIRE(std::string(szStyle) == readMergedFile());
    free(szStyle);
    return 0;
}
