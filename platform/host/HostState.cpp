// Host platform state shared by all units: device root, trace, clock, wait scale, file faults, shell record.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <forward_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostControls.h"
#include "HostInternal.h"

namespace host {

namespace {

// Oldest events are dropped beyond this many, so that a sensor thread running
// with wait scale 0 cannot exhaust memory.
const size_t kTraceCapacity = 1u << 18;

struct State {
    // Every distinct root set through the controls, kept until exit: path
    // resolution reads the one in force through g_pRoot without the mutex, so a
    // node must never be freed while a reader may still hold it.
    std::forward_list<std::string> roots;

    bool scaleSet = false;
    double scale = 1.0;

    std::deque<TraceEvent> trace;
    void (*listener)(const TraceEvent&) = nullptr;

    bool clockSet = false;
    int hour = 0, minute = 0, second = 0;
    int clockTick = 0;  // seconds the set clock moves on after each read
    // A running clock reads the set time plus the real time since it was set.
    bool clockRuns = false;
    std::chrono::steady_clock::time_point clockSince;

    std::set<std::string> failOpen;
    std::map<std::string, uint32_t> writeLimit;
    bool diskFull = false;
    std::set<std::string> renameNever;
    bool flushFails = false;
    std::set<std::string> dirSyncFails;

    std::vector<std::string> shell;
};

State& state() {
    static State s;
    return s;
}

// The root set through the controls (normalised), null while the default is in force.
std::atomic<const std::string*> g_pRoot{nullptr};

// Length of a root without its trailing slashes; "/" keeps its one.
size_t normalisedLength(const char* root, size_t length) {
    while (length > 1 && root[length - 1] == '/') --length;
    return length;
}

// The root in force, as characters and length: set root, else $SENSOR_ROOT;
// false when neither names one. Reads no lock and allocates nothing.
bool currentRoot(const char*& root, size_t& length) {
    if (const std::string* set = g_pRoot.load(std::memory_order_acquire)) {
        root = set->c_str();
        length = set->size();
        return true;
    }
    const char* env = getenv("SENSOR_ROOT");
    if (env != nullptr && *env != '\0') {
        root = env;
        length = normalisedLength(env, strlen(env));
        return true;
    }
    return false;
}

// Without a device root the device paths would be the PC's own (/mnt/mtd,
// /hd1, /tmp): the process stops before it touches any of them. Allocates
// nothing and takes no lock, as its callers.
[[noreturn]] void refuseWithoutRoot() {
    static const char kMessage[] =
        "host platform: no device root: set SENSOR_ROOT to the directory that stands for the camera's file system "
        "(SENSOR_ROOT=/ uses this machine's own /mnt/mtd, /hd1 and /tmp)\n";
    const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    (void)written;
    _exit(2);
}

// The root in force; the process stops when there is none.
void requiredRoot(const char*& root, size_t& length) {
    if (!currentRoot(root, length)) refuseWithoutRoot();
}

double waitScaleLocked() {
    State& s = state();
    if (s.scaleSet) return s.scale;
    const char* env = getenv("SENSOR_SIM_TIME_SCALE");
    if (env != nullptr && *env != '\0') {
        char* end = nullptr;
        double v = strtod(env, &end);
        if (end != env && v >= 0) return v;
    }
    return 1.0;
}

}  // namespace

namespace {
std::atomic<bool> g_bTraceEnabled{true};
}  // namespace

void setTraceEnabled(bool enabled) { g_bTraceEnabled.store(enabled); }
bool traceEnabled() { return g_bTraceEnabled.load(); }

namespace detail {

std::mutex& stateMutex() {
    static std::mutex m;
    return m;
}

void recordEvent(const TraceEvent& event) {
    if (!traceEnabled()) return;
    void (*listener)(const TraceEvent&) = nullptr;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        State& s = state();
        if (s.trace.size() >= kTraceCapacity) s.trace.pop_front();
        s.trace.push_back(event);
        listener = s.listener;
    }
    if (listener != nullptr) listener(event);
}

bool openFailsLocked(const std::string& devicePath) {
    const State& s = state();
    return s.failOpen.count("") != 0 || s.failOpen.count(devicePath) != 0;
}

bool diskFullLocked() { return state().diskFull; }

bool flushFailsLocked() { return state().flushFails; }

bool dirSyncFailsLocked(const std::string& deviceDir) {
    const std::set<std::string>& rules = state().dirSyncFails;
    return rules.count("") != 0 || rules.count(deviceDir) != 0;
}

bool writeLimitLocked(const std::string& devicePath, uint32_t& limit) {
    const State& s = state();
    auto it = s.writeLimit.find(devicePath);
    if (it == s.writeLimit.end()) it = s.writeLimit.find("");
    if (it == s.writeLimit.end()) return false;
    limit = it->second;
    return true;
}

bool clockOverrideLocked(int& hour, int& minute, int& second) {
    State& s = state();
    if (!s.clockSet) return false;
    long long secondOfDay = s.hour * 3600LL + s.minute * 60LL + s.second;
    if (s.clockRuns) {
        secondOfDay +=
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.clockSince).count();
        secondOfDay %= 24LL * 3600;
    }
    hour = static_cast<int>(secondOfDay / 3600);
    minute = static_cast<int>(secondOfDay / 60 % 60);
    second = static_cast<int>(secondOfDay % 60);
    if (s.clockTick > 0) {
        const long nDay = 24L * 3600;
        const long nNext = ((s.hour * 3600L + s.minute * 60L + s.second) + s.clockTick) % nDay;
        s.hour = static_cast<int>(nNext / 3600);
        s.minute = static_cast<int>(nNext / 60 % 60);
        s.second = static_cast<int>(nNext % 60);
    }
    return true;
}

void recordShellCommand(const std::string& command) {
    std::lock_guard<std::mutex> lock(stateMutex());
    state().shell.push_back(command);
}

}  // namespace detail

// Sets the device root; an empty text goes back to $SENSOR_ROOT (or none).
void setDeviceRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    if (root.empty()) {
        g_pRoot.store(nullptr, std::memory_order_release);
        return;
    }
    State& s = state();
    const std::string normalised(root, 0, normalisedLength(root.c_str(), root.size()));
    auto known = std::find(s.roots.begin(), s.roots.end(), normalised);
    if (known == s.roots.end()) known = s.roots.insert_after(s.roots.before_begin(), normalised);
    g_pRoot.store(&*known, std::memory_order_release);
}

std::string deviceRoot() {
    const char* root = nullptr;
    size_t length = 0;
    if (!currentRoot(root, length)) return std::string();
    return std::string(root, length);
}

// Root + device path for absolute paths ("/a/b" -> root + "/a/b"); other texts unchanged.
std::string hostPath(const std::string& devicePath) {
    if (devicePath.empty() || devicePath[0] != '/') return devicePath;
    const char* root = nullptr;
    size_t length = 0;
    requiredRoot(root, length);
    if (length == 1 && root[0] == '/') return devicePath;
    std::string path;
    path.reserve(length + devicePath.size());
    path.append(root, length).append(devicePath);
    return path;
}

namespace detail {

// hostPath into a caller's buffer, without allocation or lock. False (and an
// empty text) when the path and its terminating zero do not fit.
bool hostPathInto(const char* devicePath, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    const char* root = "";
    size_t rootLength = 0;
    if (devicePath[0] == '/') {
        requiredRoot(root, rootLength);
        if (rootLength == 1 && root[0] == '/') rootLength = 0;
    }
    const size_t pathLength = strlen(devicePath);
    if (rootLength + pathLength >= size) return false;
    memcpy(out, root, rootLength);
    memcpy(out + rootLength, devicePath, pathLength + 1);
    return true;
}

std::string requiredDeviceRoot() {
    const char* root = nullptr;
    size_t length = 0;
    requiredRoot(root, length);
    return std::string(root, length);
}

}  // namespace detail

void resetSimulation() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    State& s = state();
    s.trace.clear();
    s.listener = nullptr;
    s.clockSet = false;
    s.clockTick = 0;
    s.failOpen.clear();
    s.writeLimit.clear();
    s.diskFull = false;
    s.renameNever.clear();
    s.flushFails = false;
    s.dirSyncFails.clear();
    s.shell.clear();
    detail::resetIspLocked();
    detail::resetVideoLocked();
}

// ---- Trace ----

std::vector<TraceEvent> trace() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    const State& s = state();
    return std::vector<TraceEvent>(s.trace.begin(), s.trace.end());
}

void clearTrace() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().trace.clear();
}

namespace {
template <typename Pred>
std::vector<TraceEvent> filterTrace(Pred pred) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    std::vector<TraceEvent> out;
    for (const TraceEvent& e : state().trace)
        if (pred(e)) out.push_back(e);
    return out;
}
}  // namespace

std::vector<TraceEvent> ispCalls(int option) {
    return filterTrace(
        [option](const TraceEvent& e) { return e.kind == TraceEvent::Isp && (option < 0 || e.option == option); });
}

std::vector<TraceEvent> videoNotifications() {
    return filterTrace([](const TraceEvent& e) { return e.kind == TraceEvent::Video; });
}

std::vector<TraceEvent> waits() {
    return filterTrace([](const TraceEvent& e) { return e.kind == TraceEvent::Wait; });
}

void setTraceListener(void (*listener)(const TraceEvent&)) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().listener = listener;
}

// One line: "isp ch=0 cmd=34 opt=0 rc=0 words=50", "video ch=0 key=34 value=50 rc=0", "wait s=1 us=0".
std::string formatEvent(const TraceEvent& event) {
    std::ostringstream out;
    switch (event.kind) {
        case TraceEvent::Isp:
            out << "isp ch=" << event.channel << " cmd=" << event.cmd << " opt=" << event.option << " rc=" << event.rc
                << " words=";
            for (size_t i = 0; i < event.words.size(); ++i) out << (i ? "," : "") << event.words[i];
            break;
        case TraceEvent::Video:
            out << "video ch=" << event.channel << " key=" << event.cmd << " value=" << event.value
                << " rc=" << event.rc;
            break;
        case TraceEvent::Wait:
            out << "wait s=" << event.seconds << " us=" << event.microseconds;
            break;
    }
    return out.str();
}

// ---- Clock and waits ----

void clockSet(int hour, int minute, int second) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    State& s = state();
    s.clockSet = true;
    s.clockRuns = false;
    s.hour = hour;
    s.minute = minute;
    s.second = second;
}

void clockStart(int hour, int minute, int second) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    State& s = state();
    s.clockSet = true;
    s.clockRuns = true;
    s.clockSince = std::chrono::steady_clock::now();
    s.hour = hour;
    s.minute = minute;
    s.second = second;
}

void clockClear() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().clockSet = false;
}

void clockTick(int seconds) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().clockTick = seconds > 0 ? seconds : 0;
}

void setWaitScale(double scale) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    State& s = state();
    s.scaleSet = true;
    s.scale = scale > 0 ? scale : 0;  // NaN as 0 too
}

double waitScale() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    return waitScaleLocked();
}

// ---- Files ----

void fileFailOpen(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().failOpen.insert(devicePath);
}

void fileWriteLimit(const std::string& devicePath, uint32_t bytes) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().writeLimit[devicePath] = bytes;
}

void fileDiskFull(bool full) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().diskFull = full;
}

void fileRenameNever(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().renameNever.insert(devicePath);
}

void fileFlushFails(bool fail) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().flushFails = fail;
}

void fileDirSyncFails(const std::string& deviceDir) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    state().dirSyncFails.insert(deviceDir);
}

bool fileRenameBlocked(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    const State& s = state();
    return s.renameNever.count("") != 0 || s.renameNever.count(devicePath) != 0;
}

void fileClearFaults() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    State& s = state();
    s.failOpen.clear();
    s.writeLimit.clear();
    s.diskFull = false;
    s.renameNever.clear();
    s.flushFails = false;
    s.dirSyncFails.clear();
}

// ---- Shell ----

std::vector<std::string> shellCommands() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    return state().shell;
}

}  // namespace host
