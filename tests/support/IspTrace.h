// What reached the simulated ISP and the video module in the tests, read from
// the host platform's trace, and the zoom/focus lock that holds lens commands
// back at the command gate.
#ifndef TESTS_SUPPORT_ISPTRACE_H
#define TESTS_SUPPORT_ISPTRACE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ISensorController.h"

namespace testsupport {

using Pair = std::pair<uint32_t, int32_t>;  // (command or key, value)

// Commands and first words of the set calls (option 0) since the trace was
// cleared, in order; of one ISP channel, or of every channel (-1).
std::vector<Pair> ispSets(int channel = -1);
// Commands of the ISP calls of one option (-1: every call, failed ones included).
std::vector<uint32_t> ispCommandsCalled(int option = -1);
// Whether a call of the command with the option (-1: any) is in the trace.
bool ispSaw(uint32_t cmd, int option);

// One ISP call as the tests expect it: command, option, first word after the call.
struct IspCall {
    uint32_t cmd;
    int option;
    int32_t value;
    bool operator==(const IspCall& o) const { return cmd == o.cmd && option == o.option && value == o.value; }
};
void PrintTo(const IspCall& call, std::ostream* os);
// The ISP calls of the trace, of one option (-1: all).
std::vector<IspCall> ispCalls(int option = -1);

// Keys and values of the video notifications, in order.
std::vector<Pair> videoSent();
// ISP calls and video notifications in one sequence: "isp 2368=1", "video 2370=0".
std::vector<std::string> traceLines();

// Switches the controller's zoom/focus lock (the gate then holds lens commands back).
void lockZoomFocus(ISensorController& controller, bool lock);

}  // namespace testsupport

#endif
