// The simulation commands of sensorctl: clock, day/night state, waits, injected ISP, video and file faults.
#include <cstdio>

#include "CommandSupport.h"
#include "DeviceTree.h"
#include "HostControls.h"
#include "ISensorController.h"

namespace sensorctl {

namespace {

using devicetree::kDebugSignFile;
const double kMaxWaitScale = 1000;

Reply cmdClock(Session& s, const Args& a) {
    if (a.size() == 1 && a[0] == "off") {
        host::clockClear();
        noteSimulatedClock(s, false);
        return done("local time");
    }
    int h = 0, m = 0, sec = 0;
    char extra = 0;
    const bool frozen = a.size() == 2 && a[1] == "frozen";
    if ((a.size() != 1 && !frozen) || (sscanf(a[0].c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra) != 3 &&
                                       (sec = 0, sscanf(a[0].c_str(), "%d:%d%c", &h, &m, &extra) != 2)))
        return fail("expected HH:MM[:SS] [frozen] or off");
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return fail("no such time of day");
    // The clock runs on from the time set, as a camera's does, unless frozen on purpose.
    if (frozen) {
        host::clockSet(h, m, sec);
    } else {
        host::clockStart(h, m, sec);
    }
    noteSimulatedClock(s, true);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, sec);
    return done(std::string(text) + (frozen ? " (frozen)" : ""));
}

Reply cmdDayNight(Session& s, const Args& a) {
    int state = 0;
    if (a.size() != 1 || !toInt(a[0], state) || (state != 0 && state != 1))
        return fail("expected 0 (day) or 1 (night)");
    host::ispSetDNState(s.ispChannel(), state);
    return done("state " + num(state));
}

Reply cmdWaits(Session&, const Args& a) {
    double scale = 0;
    if (a.size() == 0) return done(std::to_string(host::waitScale()));
    // NaN fails both comparisons; 1000 already turns a one-second pass into a quarter of an hour.
    if (a.size() != 1 || !toDouble(a[0], scale) || !(scale >= 0 && scale <= kMaxWaitScale))
        return fail("expected a scale from 0 to 1000");
    host::setWaitScale(scale);
    return done(std::to_string(host::waitScale()));
}

Reply cmdFail(Session& s, const Args& a) {
    int cmd = 0, option = 0, rc = 0;
    if (a.size() != 3 || !toInt(a[0], cmd) || !toOption(a[1], option) || !toInt(a[2], rc))
        return fail("expected CMD OPTION|any RC");
    host::ispInjectFailure(s.ispChannel(), static_cast<uint32_t>(cmd), option, rc);
    return done(rc == 0 ? "rule removed" : "cmd " + num(cmd) + " fails with " + num(rc));
}

Reply cmdFailClear(Session&, const Args&) {
    host::ispClearFailures();
    return done("no failures");
}

// Holding an ISP command: the calls of it wait inside the ISP until released,
// so that a switch or a set can be seen half done.
Reply cmdIspHold(Session&, const Args& a) {
    int cmd = 0;
    if (a.size() != 1 || !toInt(a[0], cmd) || cmd < 0) return fail("expected CMD");
    host::ispHold(static_cast<uint32_t>(cmd));
    return done("calls of cmd " + num(cmd) + " wait for isp-release");
}

Reply cmdIspRelease(Session&, const Args&) {
    host::ispRelease();
    return done("released");
}

Reply cmdIsp(Session& s, const Args& a) {
    int cmd = 0, value = 0;
    if (a.size() < 1 || a.size() > 2 || !toInt(a[0], cmd)) return fail("expected CMD [VALUE]");
    if (a.size() == 2) {
        if (!toInt(a[1], value)) return fail("expected CMD [VALUE]");
        host::ispSetValue(s.ispChannel(), static_cast<uint32_t>(cmd), value);
    }
    std::string words;
    for (int32_t w : host::ispRecord(s.ispChannel(), static_cast<uint32_t>(cmd))) words += " " + num(w);
    if (!host::ispHasValue(s.ispChannel(), static_cast<uint32_t>(cmd))) return done("never set");
    return done("value" + words);
}

Reply cmdStreams(Session&, const Args& a) {
    std::vector<host::StreamInfo> streams;
    for (const std::string& word : a.words) {
        host::StreamInfo info{};
        char extra = 0;
        if (sscanf(word.c_str(), "%d/%d/%d%c", &info.frameRate, &info.encoderType, &info.height, &extra) != 3)
            return fail("expected FPS/ENCODER/HEIGHT ...");
        streams.push_back(info);
    }
    host::videoSetStreams(streams);
    return done(num(static_cast<long long>(streams.size())) + " stream(s)");
}

Reply cmdRefuse(Session&, const Args& a) {
    int key = 0, rc = 0;
    if (a.size() != 2 || !toInt(a[0], key) || !toInt(a[1], rc)) return fail("expected KEY RC");
    host::videoRefuseKey(key, rc);
    return done(rc == 0 ? "rule removed" : "key " + num(key) + " refused with " + num(rc));
}

Reply cmdModel(Session&, const Args& a) {
    if (a.rest.empty()) return fail("expected FILE");
    std::string error;
    return host::loadSensorModel(a.rest, error) ? done("loaded") : fail("cannot load the sensor model " + error);
}

Reply cmdCheckAnswer(Session& s, const Args& a) {
    int answer = 0;
    if (a.size() != 1 || !toInt(a[0], answer)) return fail("expected ANSWER");
    host::ispSetSensorCheckAnswer(s.ispChannel(), answer);
    return done(num(answer));
}

Reply cmdVersionText(Session& s, const Args& a) {
    host::ispSetVersionText(s.ispChannel(), a.rest);
    return done("\"" + a.rest + "\"");
}

// A device path of a file fault; the word "" stands for every path.
std::string faultPath(const std::string& p_strWord) { return p_strWord == "\"\"" ? std::string() : p_strWord; }

Reply cmdFileFail(Session&, const Args& a) {
    if (a.size() != 1) return fail("expected DEVICE-PATH");
    host::fileFailOpen(faultPath(a[0]));
    return done("open of " + a[0] + " fails");
}

Reply cmdDiskFull(Session&, const Args& a) {
    bool full = false;
    if (a.size() != 1 || !toFlag(a[0], full)) return fail("expected 0 or 1");
    host::fileDiskFull(full);
    return done(num(full));
}

Reply cmdFlushFail(Session&, const Args& a) {
    bool fail_ = false;
    if (a.size() != 1 || !toFlag(a[0], fail_)) return fail("expected 0 or 1");
    host::fileFlushFails(fail_);
    return done(num(fail_));
}

Reply cmdDirSyncFail(Session&, const Args& a) {
    if (a.size() != 1) return fail("expected DEVICE-DIR");
    host::fileDirSyncFails(faultPath(a[0]));
    return done("sync of " + a[0] + " fails");
}

Reply cmdFileClear(Session&, const Args&) {
    host::fileClearFaults();
    return done("no file faults");
}

Reply cmdDebug(Session&, const Args& a) {
    if (a.size() == 1 && a[0] == "off") {
        return devicetree::removeDeviceFile(kDebugSignFile) ? done("no debug switch file") : fail("cannot remove it");
    }
    int level = 0, abortSwitch = 0;
    if (a.size() < 1 || a.size() > 2 || !toInt(a[0], level) || (a.size() == 2 && !toInt(a[1], abortSwitch)))
        return fail("expected LEVEL [ABORT] or off");
    std::string text = num(level) + "\n" + num(abortSwitch) + "\n";
    if (!devicetree::writeDeviceText(kDebugSignFile, text)) return fail("cannot write " + std::string(kDebugSignFile));
    return done("level " + num(level) + " abort " + num(abortSwitch));
}

const Command kCommands[] = {
    {"clock", "HH:MM[:SS] [frozen]|off", "set the device clock, running on from there unless frozen; off: local time",
     cmdClock, false},
    {"daynight", "0|1", "the ISP's day/night state (0 day, 1 night)", cmdDayNight, false},
    {"waits", "[SCALE]", "scale of every wait (0: none, 1: real time)", cmdWaits, false},
    {"fail", "CMD OPTION|any RC", "ISP calls of CMD with OPTION return RC (0 removes)", cmdFail, false},
    {"fail-clear", "", "remove every injected ISP failure", cmdFailClear, false},
    {"isp-hold", "CMD", "ISP calls of CMD wait until isp-release (a switch seen half done)", cmdIspHold, false},
    {"isp-release", "", "let the held ISP calls go on, and hold none", cmdIspRelease, false},
    {"isp", "CMD [VALUE]", "the simulated ISP's value of CMD (set it with VALUE)", cmdIsp, false},
    {"streams", "[FPS/ENC/HEIGHT ...]", "the video streams (none: no streams)", cmdStreams, false},
    {"refuse", "KEY RC", "video notifications of KEY return RC (-1 any key, RC 0 removes)", cmdRefuse, false},
    {"model", "FILE", "load a sensor model (host or device path)", cmdModel, false},
    {"check-answer", "N", "the ISP's answer to a sensor check", cmdCheckAnswer, false},
    {"version-text", "TEXT", "the ISP's camera version text", cmdVersionText, false},
    {"file-fail", "DEVICE-PATH", "opening the file fails (\"\" every file)", cmdFileFail, false},
    {"disk-full", "0|1", "every write transfers nothing", cmdDiskFull, false},
    {"flush-fail", "0|1", "flushing a saved file to storage fails", cmdFlushFail, false},
    {"dirsync-fail", "DEVICE-DIR", "syncing the directory after a rename fails (\"\" every directory)", cmdDirSyncFail,
     false},
    {"file-clear", "", "remove every file fault", cmdFileClear, false},
    {"debug", "LEVEL [ABORT]|off", "write the debug switch file (or remove it)", cmdDebug, false},
};

}  // namespace

CommandSection simulationCommands() { return {"Simulation", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
