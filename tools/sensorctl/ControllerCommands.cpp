// The controller commands of sensorctl: channel, display flags, the zoom/focus lock, the command gate.
#include "CommandSupport.h"
#include "ISensorController.h"
#include "SensorZoomFocusParam.h"

namespace sensorctl {

namespace {

using C = ISensorController;

Reply cmdChannel(Session& s, const Args& a) {
    int n = 0;
    if (a.size() == 0) return done(num(s.controller().getCameraID()));
    if (a.size() != 1 || !toInt(a[0], n)) return fail("expected the camera number");
    s.controller().setChannelID(n);
    return done("camera " + num(s.controller().getCameraID()));
}

Reply cmdSensorType(Session& s, const Args&) { return done(num(s.controller().getSensorType())); }

Reply cmdWdrFlag(Session& s, const Args& a) {
    bool flag = false;
    if (a.size() == 1 && toFlag(a[0], flag)) {
        s.controller().setShowWDRFalg(flag);
        return done(num(flag));
    }
    if (a.size() != 0) return fail("expected 0 or 1");
    s.controller().getShowWDRFalg(flag);
    return done(num(flag));
}

Reply cmdBeawayFlag(Session& s, const Args& a) {
    bool flag = false;
    if (a.size() == 1 && toFlag(a[0], flag)) {
        s.controller().setShowBeawayFalg(flag);
        return done(num(flag));
    }
    if (a.size() != 0) return fail("expected 0 or 1");
    s.controller().getShowBeawayFalg(flag);
    return done(num(flag));
}

Reply cmdZoomFocusLock(Session& s, const Args& a) {
    SensorZoomFocusParam param;
    s.controller().getSensorZoomFocusParam(param);
    bool flag = false;
    if (a.size() == 1 && toFlag(a[0], flag)) {
        param.setLockZoomFocusEnable(flag);
        const int rc = s.controller().setSensorZoomFocusParam(param);
        return outcome(rc == 0, num(rc) + " lock=" + num(flag), "setSensorZoomFocusParam returned " + num(rc));
    }
    if (a.size() != 0) return fail("expected 0 or 1");
    return done("lock=" + num(param.getLockZoomFocusEnable()));
}

// "gate CMD OPT VALUE" through doIaCmd or doIaCmd_User; shows the result and the value after the call.
template <int (ISensorController::*Gate)(u32, u32, void*)>
Reply cmdGate(Session& s, const Args& a) {
    int cmd = 0, opt = 0, value = 0;
    if (a.size() != 3 || !toInt(a[0], cmd) || !toInt(a[1], opt) || !toInt(a[2], value))
        return fail("expected CMD OPT VALUE");
    int rc = (s.controller().*Gate)(static_cast<u32>(cmd), static_cast<u32>(opt), &value);
    return outcome(rc == 0, num(rc) + " " + num(value), "the ISP answered command " + num(cmd) + " with " + num(rc));
}

Reply cmdNotify(Session& s, const Args& a) {
    int key = 0, value = 0;
    if (a.size() != 2 || !toInt(a[0], key) || !toInt(a[1], value)) return fail("expected KEY VALUE");
    const int rc = s.controller().notifyToVideo(key, value);
    return outcome(rc == 0, num(rc), "the video stream module refused key " + num(key) + " with " + num(rc));
}

Reply cmdDebugMsg(Session& s, const Args&) {
    s.controller().printDebugMsg();
    return done("done");
}

const Command kCommands[] = {
    {"channel", "[N]", "setChannelID (before init)", cmdChannel, false},
    {"sensor-type", "", "getSensorType: the module id", cmdSensorType, false},
    {"wdr-flag", "[0|1]", "setShowWDRFalg / getShowWDRFalg", cmdWdrFlag, false},
    {"beaway-flag", "[0|1]", "setShowBeawayFalg / getShowBeawayFalg", cmdBeawayFlag, false},
    {"zf-lock", "[0|1]", "the zoom/focus lock (setSensorZoomFocusParam)", cmdZoomFocusLock, false},
    {"gate", "CMD OPTION VALUE", "doIaCmd: one command through the gate; result and value", cmdGate<&C::doIaCmd>,
     false},
    {"gate-user", "CMD OPTION VALUE", "doIaCmd_User: ignored while busy or starting", cmdGate<&C::doIaCmd_User>, false},
    {"notify", "KEY VALUE", "notifyToVideo", cmdNotify, false},
    {"debug-msg", "", "printDebugMsg", cmdDebugMsg, false},
};

}  // namespace

CommandSection controllerCommands() { return {"Controller", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
