// The start-up commands of sensorctl: init, uinit, the factory reset and the state.
#include <cstdio>

#include "CommandSupport.h"
#include "GThread.h"
#include "ISensorController.h"
#include "ToolChannel.h"

namespace sensorctl {

namespace {

Reply cmdInit(Session& s, const Args& a) {
    ISensorController& ctl = s.controller();
    if (isRunning(ctl)) return fail("the channel is running already (uinit first)");
    sensortools::ChannelStart start = sensortools::startChannel(ctl, a.rest);
    return done(std::string(tf(start.ok)) + " (module " + num(start.moduleId) + ", detail " + start.detail + "; " +
                start.source + ")");
}

Reply cmdUinit(Session& s, const Args&) {
    s.controller().uinit();
    return done("done");
}

Reply cmdReset(Session& s, const Args&) { return done(tf(s.controller().resetParameters())); }

Reply cmdStatus(Session& s, const Args&) {
    ISensorController& ctl = s.controller();
    int mode = 0;
    ctl.getParamMode(mode);
    bool wdr = false;
    ctl.getShowWDRFalg(wdr);
    bool beaway = false;
    ctl.getShowBeawayFalg(beaway);
    char flags[16];
    snprintf(flags, sizeof flags, "0x%02x", ctl.getFlags());
    const GThread* thread = ctl.getSensorThreadObject();
    std::string text = std::string("inited=") + (ctl.getSensorStatus() ? "1" : "0") + " flags=" + flags +
                       " scheme=" + num(ctl.getCurScheme()) + " last=" + num(ctl.getLastScheme()) +
                       " mode=" + num(mode) + " schemes=" + num(ctl.getSysConfig().nSchemeSum) +
                       " keyvals=" + num(ctl.getKeyValSum()) + " keycmds=" + num(ctl.getKeyCmdNum()) +
                       " lpr=" + num(ctl.isLprMode()) + " bytime=" + num(ctl.isSchemeByTime()) +
                       " bydn=" + num(ctl.isSchemeByDN()) + " wdr=" + num(wdr) + " beaway=" + num(beaway) +
                       " camera=" + num(ctl.getCameraID()) + " running=" + num(isRunning(ctl)) +
                       " thread=" + num(thread != nullptr && thread->isRunning());
    return done(text);
}

const Command kCommands[] = {
    {"init", "[DETAIL]", "start the channel from the device's module configuration (DETAIL replaces its detail text)",
     cmdInit, false},
    {"uinit", "", "stop the channel and release what init built", cmdUinit, false},
    {"reset", "", "factory reset (resetParameters)", cmdReset, false},
    {"status", "", "state of the controller: flags, schemes, modes, display flags", cmdStatus, false},
};

}  // namespace

CommandSection startupCommands() { return {"Start-up", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
