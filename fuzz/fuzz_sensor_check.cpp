// Fuzz target: SensorCheck's parsing of a request "(a,b,c)".
//
// Properties: a request that is refused reaches no ISP; an accepted one sends
// exactly one sensor check (command 2816) on channel 0 with the request's first
// three numbers, as a read when the second is 2 and as a set otherwise; a read
// replaces the text by the ISP's answer in decimal, a set leaves it alone.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ia_ioctrl.h"

namespace {
ISensorController* g_pController = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    g_pController = new ISensorController();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string request(reinterpret_cast<const char*>(data), size);
    const int32_t nAnswer = static_cast<int32_t>(size * 2654435761u);
    host::ispSetSensorCheckAnswer(0, nAnswer);
    host::clearTrace();

    std::string text = request;
    int rc = g_pController->SensorCheck(text);
    std::vector<host::TraceEvent> calls = host::ispCalls();

    std::vector<std::string> items;
    const bool bList = g_pController->parseSensorParameter(request, items);
    if (!bList || items.size() < 3) FUZZ_REQUIRE(calls.empty());
    if (calls.empty()) {
        FUZZ_REQUIRE(text == request);
        FUZZ_REQUIRE(rc != SNS_SUCCESS);
        return 0;
    }

    FUZZ_REQUIRE(calls.size() == 1);
    const host::TraceEvent& call = calls[0];
    FUZZ_REQUIRE(call.channel == 0 && call.cmd == IA_CMD_SENSOR_CHECK && call.words.size() == 4);
    FUZZ_REQUIRE(rc == call.rc);
    for (size_t i = 0; i < 3; ++i) {
        // The numbers are those atoi reads from the items (within the 32-bit range).
        long long nNumber = strtoll(items[i].c_str(), nullptr, 10);
        FUZZ_REQUIRE(nNumber == call.words[i]);
    }
    const bool bRead = call.words[1] == 2;
    FUZZ_REQUIRE(call.option == (bRead ? IA_CMD_OPT_GET : IA_CMD_OPT_SET));
    FUZZ_REQUIRE(text == (bRead ? std::to_string(nAnswer) : request));
    return 0;
}
