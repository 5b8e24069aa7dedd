// What reached the simulated ISP and video module, and the zoom/focus lock.
#include "IspTrace.h"

#include "HostControls.h"
#include "SensorZoomFocusParam.h"

namespace testsupport {

std::vector<Pair> ispSets(int channel) {
    std::vector<Pair> out;
    for (const host::TraceEvent& e : host::ispCalls(0))
        if (channel < 0 || e.channel == channel) out.emplace_back(e.cmd, e.value);
    return out;
}

std::vector<uint32_t> ispCommandsCalled(int option) {
    std::vector<uint32_t> out;
    for (const host::TraceEvent& e : host::ispCalls(option)) out.push_back(e.cmd);
    return out;
}

bool ispSaw(uint32_t cmd, int option) {
    for (const host::TraceEvent& e : host::ispCalls(option))
        if (e.cmd == cmd) return true;
    return false;
}

void PrintTo(const IspCall& call, std::ostream* os) {
    *os << "{cmd " << call.cmd << ", opt " << call.option << ", " << call.value << "}";
}

std::vector<IspCall> ispCalls(int option) {
    std::vector<IspCall> calls;
    for (const host::TraceEvent& e : host::ispCalls(option)) calls.push_back({e.cmd, e.option, e.value});
    return calls;
}

std::vector<Pair> videoSent() {
    std::vector<Pair> out;
    for (const host::TraceEvent& e : host::videoNotifications()) out.emplace_back(e.cmd, e.value);
    return out;
}

std::vector<std::string> traceLines() {
    std::vector<std::string> out;
    for (const host::TraceEvent& e : host::trace()) {
        if (e.kind == host::TraceEvent::Wait) continue;
        out.push_back(std::string(e.kind == host::TraceEvent::Isp ? "isp " : "video ") + std::to_string(e.cmd) + "=" +
                      std::to_string(e.value));
    }
    return out;
}

void lockZoomFocus(ISensorController& controller, bool lock) {
    SensorZoomFocusParam param;
    param.setLockZoomFocusEnable(lock);
    controller.setSensorZoomFocusParam(param);
}

}  // namespace testsupport
