// Host ZarnetTime::wait (recorded, scaled) and ZTDeviceTime (local time or the controls' clock).
#include <chrono>
#include <ctime>
#include <thread>

#include "HostInternal.h"
#include "ZTDeviceTime.h"
#include "ZarnetTime.h"

// Records the requested wait, then sleeps span x waitScale(); with scale 0 only yields.
void ZarnetTime::wait(const ZarnetTime& span) {
    host::TraceEvent event;
    event.kind = host::TraceEvent::Wait;
    event.seconds = span.seconds();
    event.microseconds = span.microseconds();
    host::detail::recordEvent(event);
    double scale = host::waitScale();
    double us = (static_cast<double>(span.seconds()) * 1e6 + static_cast<double>(span.microseconds())) * scale;
    // NaN and negative spans yield; a span past any real wait is held to the longest one.
    if (!(scale > 0) || !(us > 0)) {
        std::this_thread::yield();
        return;
    }
    const double kLongestUs = 1e15;  // about 31 years: within the range of the microsecond count
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(us < kLongestUs ? us : kLongestUs)));
}

// Local time; hour, minute and second come from host::clockSet while it is in force.
ZTTime ZTDeviceTime::getCurrentTime() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    ZTTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    std::lock_guard<std::mutex> lock(host::detail::stateMutex());
    host::detail::clockOverrideLocked(t.hour, t.minute, t.second);
    return t;
}
