// Host video stream module: configured streams, key refusal and notifications in the trace.
#include <map>
#include <vector>

#include "HostInternal.h"
#include "VideoStreamModule.h"

namespace {

struct VideoState {
    std::vector<host::StreamInfo> streams;
    std::map<int, int> refusals;  // key (-1 any) -> rc
};

VideoState& video() {
    static VideoState v;
    return v;
}

}  // namespace

namespace host {

void videoSetStreams(const std::vector<StreamInfo>& streams) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    video().streams = streams;
}

void videoRefuseKey(int key, int rc) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    if (rc == 0) {
        video().refusals.erase(key);
    } else {
        video().refusals[key] = rc;
    }
}

namespace detail {
void resetVideoLocked() { video() = VideoState(); }
}  // namespace detail

}  // namespace host

VideoStreamModule::VideoStreamModule() {}
VideoStreamModule::~VideoStreamModule() {}

// Records the notification; returns the refusal rc set for the key (or for -1), else 0.
int VideoStreamModule::notifySensorParam(int channel, int key, int value) const {
    int rc = 0;
    {
        std::lock_guard<std::mutex> lock(host::detail::stateMutex());
        const std::map<int, int>& refusals = video().refusals;
        auto it = refusals.find(key);
        if (it == refusals.end()) it = refusals.find(-1);
        if (it != refusals.end()) rc = it->second;
    }
    host::TraceEvent event;
    event.kind = host::TraceEvent::Video;
    event.channel = channel;
    event.cmd = static_cast<uint32_t>(key);
    event.value = value;
    event.rc = rc;
    host::detail::recordEvent(event);
    return rc;
}

// Replaces the list by one entry per configured stream; 0.
int VideoStreamModule::getStreamParams(std::vector<AVStreamParam>& streams) const {
    std::lock_guard<std::mutex> lock(host::detail::stateMutex());
    streams.clear();
    for (const host::StreamInfo& s : video().streams)
        streams.push_back(AVStreamParam(s.frameRate, s.encoderType, s.height));
    return 0;
}
