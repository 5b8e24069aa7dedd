// The observing commands of sensorctl: the trace, recorded calls, files and records, waits, the picture.
#include <strings.h>

#include <chrono>
#include <thread>

#include "CommandSupport.h"
#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "Interactive.h"
#include "ToolNames.h"
#include "Trace.h"

namespace sensorctl {

namespace {

using devicetree::kSchemeDir;
const int kDefaultWaitMs = 5000;
const size_t kDefaultHexBytes = 4096;

Reply cmdTrace(Session& s, const Args& a) {
    bool on = false;
    const bool full = a.size() == 1 && a[0] == "full";
    if (a.size() != 1 || (!full && !toFlag(a[0], on))) return fail("expected on, off or full");
    TraceSettings settings = traceSettings();
    settings.bOn = on || full;
    settings.bFull = full;
    setTrace(settings);
    s.setNamesWanted(settings.bOn || s.namesWanted());
    if (settings.bOn) s.refreshNames();
    return done(full ? "on (full)" : on ? "on" : "off");
}

Reply cmdCalls(Session&, const Args& a) {
    int option = -1;
    if (a.size() > 1 || (a.size() == 1 && !toOption(a[0], option))) return fail("expected [OPTION]");
    std::vector<host::TraceEvent> calls = host::ispCalls(option);
    Reply r = done(num(static_cast<long long>(calls.size())) + " ISP call(s)");
    for (const host::TraceEvent& e : calls) r.lines.push_back(host::formatEvent(e));
    return r;
}

Reply cmdNotifications(Session&, const Args&) {
    std::vector<host::TraceEvent> events = host::videoNotifications();
    Reply r = done(num(static_cast<long long>(events.size())) + " notification(s)");
    for (const host::TraceEvent& e : events) r.lines.push_back(host::formatEvent(e));
    return r;
}

Reply cmdClearTrace(Session&, const Args&) {
    host::clearTrace();
    return done("cleared");
}

Reply cmdShellLog(Session&, const Args&) {
    std::vector<std::string> commands = host::shellCommands();
    Reply r = done(num(static_cast<long long>(commands.size())) + " command(s)");
    r.lines = commands;
    return r;
}

Reply cmdFiles(Session&, const Args& a) {
    std::string dir = a.rest.empty() ? kSchemeDir : a.rest;
    std::vector<std::string> lines;
    if (!devicetree::listDeviceDir(dir, lines)) return fail("cannot list " + dir);
    Reply r = done(num(static_cast<long long>(lines.size())) + " file(s) in " + dir);
    r.lines = lines;
    return r;
}

Reply cmdHexdump(Session&, const Args& a) {
    int max = static_cast<int>(kDefaultHexBytes);
    if (a.size() < 1 || a.size() > 2 || (a.size() == 2 && (!toInt(a[1], max) || max < 0)))
        return fail("expected DEVICE-PATH [BYTES]");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!devicetree::readDeviceBytes(a[0], bytes, error)) return fail("cannot read " + error);
    Reply r = done(num(static_cast<long long>(bytes.size())) + " bytes");
    r.lines = devicetree::hexLines(bytes, static_cast<size_t>(max));
    return r;
}

Reply cmdRecords(Session&, const Args& a) {
    if (a.size() != 1) return fail("expected DEVICE-PATH");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!devicetree::readDeviceBytes(a[0], bytes, error)) return fail("cannot read " + error);
    // The scheme file layout: little-endian (u32 key, s32 value) records.
    std::vector<KeyVal> records(bytes.size() / sizeof(KeyVal));
    for (size_t i = 0; i < records.size(); ++i) {
        const uint8_t* p = &bytes[i * sizeof(KeyVal)];
        records[i].key = static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
                         static_cast<u32>(p[3]) << 24;
        records[i].value = static_cast<s32>(static_cast<u32>(p[4]) | static_cast<u32>(p[5]) << 8 |
                                            static_cast<u32>(p[6]) << 16 | static_cast<u32>(p[7]) << 24);
    }
    Reply r = done(num(static_cast<long long>(records.size())) + " records" +
                   (bytes.size() % sizeof(KeyVal) != 0 ? " and a partial one" : ""));
    r.lines = pairLines(records.data(), static_cast<u32>(records.size()));
    return r;
}

// Whether scheme p_nScheme is current and its switch is over: the switch makes
// the scheme current first, then sends its values and journals itself, so the
// newest journal entry tells that the values are in force.
bool switchedTo(ISensorController& p_objController, int p_nScheme) {
    if (p_objController.getCurScheme() != p_nScheme) return false;
    std::vector<SensorSwitchEntry> entries;
    if (!p_objController.getSwitchJournal(entries) || entries.empty()) return true;
    return entries.back().nTo == p_nScheme;
}

// A wait that a stop signal or a Ctrl-C ended: what the user asked for, no error.
Reply cancelled() {
    settleInterrupt();  // the result line must outlast the terminal's flush
    return done("cancelled");
}

Reply cmdWaitScheme(Session& s, const Args& a) {
    int scheme = 0, ms = kDefaultWaitMs;
    if (a.size() < 1 || a.size() > 2 || !toInt(a[0], scheme) || (a.size() == 2 && (!toInt(a[1], ms) || ms < 0)))
        return fail("expected SCHEME [MS]");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!switchedTo(s.controller(), scheme)) {
        if (s.stopRequested()) return cancelled();
        if (std::chrono::steady_clock::now() >= until)
            return done("false scheme " + num(s.controller().getCurScheme()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done("true scheme " + num(scheme));
}

Reply cmdSleep(Session& s, const Args& a) {
    int ms = 0;
    if (a.size() != 1 || !toInt(a[0], ms) || ms < 0) return fail("expected MS");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (s.stopRequested()) return cancelled();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done("slept");
}

Reply cmdEcho(Session&, const Args& a) {
    Reply r = done(a.rest);
    r.bare = true;
    return r;
}

Reply cmdRoot(Session&, const Args&) { return done(host::deviceRoot()); }

// The simulated sensor's picture of the channel as a PNG file (a host path).
Reply cmdSnapshot(Session& s, const Args& a) {
    if (a.rest.empty()) return fail("expected a file name");
    // The picture is a PNG: a name that says otherwise would mislead whoever opens it.
    const std::string suffix = a.rest.size() >= 4 ? a.rest.substr(a.rest.size() - 4) : std::string();
    if (strcasecmp(suffix.c_str(), ".png") != 0) return fail("the picture is a PNG: name the file FILE.png");
    std::string error;
    if (!host::writePicturePng(s.ispChannel(), a.rest, error)) return fail(error);
    return done(a.rest + " (" + num(host::kPictureWidth) + "x" + num(host::kPictureHeight) + " PNG)");
}

// "help": the command list; "help CMD": that command's line.
Reply cmdHelp(Session&, const Args& a) {
    if (a.size() == 1) {
        std::string line;
        if (!commandUsage(a[0], line)) return fail("unknown command \"" + a[0] + "\" (help lists them)");
        return done(line);
    }
    if (a.size() > 1) return fail("expected [COMMAND]");
    Reply r = done("commands");
    r.lines = textLines(commandHelp());
    return r;
}

Reply cmdQuit(Session& s, const Args&) {
    s.requestQuit();
    return done("bye");
}

const Command kCommands[] = {
    {"trace", "on|off|full", "print each ISP call and video notification as it happens (full: every word)", cmdTrace,
     false},
    {"calls", "[OPTION|any]", "the ISP calls recorded since clear-trace", cmdCalls, false},
    {"notifications", "", "the video notifications recorded since clear-trace", cmdNotifications, false},
    {"clear-trace", "", "forget the recorded calls and notifications", cmdClearTrace, false},
    {"shell-log", "", "the shell commands the library ran", cmdShellLog, false},
    {"files", "[DEVICE-DIR]", "files and sizes, without dot files (default: the scheme file directory)", cmdFiles,
     false},
    {"hexdump", "DEVICE-PATH [BYTES]", "the bytes of a file", cmdHexdump, false},
    {"records", "DEVICE-PATH", "a scheme file's records as (key,value) pairs", cmdRecords, false},
    {"wait-scheme", "N [MS]", "wait until scheme N is current (default 5000 ms)", cmdWaitScheme, false},
    {"sleep", "MS", "let the sensor thread run", cmdSleep, false},
    {"echo", "TEXT", "print \"=> TEXT\"", cmdEcho, false},
    {"snapshot", "FILE.png", "the simulated sensor's picture from the ISP's current values, as a PNG file", cmdSnapshot,
     false},
    {"root", "", "the device root", cmdRoot, false},
    {"help", "[COMMAND]", "this list, or the line of one command", cmdHelp, false},
    {"quit", "", "uinit and leave", cmdQuit, false},
};

}  // namespace

CommandSection observingCommands() { return {"Observing", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
