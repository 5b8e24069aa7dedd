// The range, lens, exposure and light commands of sensorctl.
#include <sstream>
#include <nlohmann/json.hpp>

#include "CommandSupport.h"
#include "Controls.h"
#include "ISensorController.h"

namespace sensorctl {

namespace {

using C = ISensorController;

// "range NAME|ID": the ISP's range of the control (getSensorParamRange), else
// the style's, saying which; neither is a failed result.
Reply cmdRange(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected NAME|ID");
    int def = 0;
    std::string range;
    SensorCatalogue catalogue;
    const bool haveCatalogue = lookUpCatalogue(s, catalogue);
    u32 key = 0;
    if (!resolveControl(a[0], haveCatalogue ? &catalogue : nullptr, key))
        return fail("no control named \"" + a[0] + "\" (list shows them)");
    const std::string label = controlNames().label(key);
    Reply r;
    if (s.controller().getSensorParamRange(static_cast<int>(key), def, range)) {
        r.text = label + " isp: default " + num(def) + " range \"" + range + "\"";
        std::vector<int> items;
        std::istringstream in(range);
        for (int item = 0; in >> item;) items.push_back(item);
        r.data["range"] = {{"source", "isp"}, {"default", def}, {"items", items}};
        return r;
    }
    const SensorControl* control = haveCatalogue ? findControl(catalogue, key) : nullptr;
    if (control != nullptr && control->bHasRange) {
        r.text = label + " style: " + rangeText(*control);
        r.data["range"] = {
            {"source", "style"}, {"min", control->nMin}, {"max", control->nMax}, {"step", control->nStep}};
    } else if (control != nullptr && !control->vecMenu.empty()) {
        r.text = label + " style: menu " + menuText(*control);
        r.data["range"] = {{"source", "style"}, {"menu", nlohmann::json::array()}};
        for (const SensorMenuItem& item : control->vecMenu)
            r.data["range"]["menu"].push_back({{"index", item.nIndex}, {"name", item.strName}});
    } else {
        r.text = label + " none: neither the ISP nor the style gives a range";
        r.data["range"] = {{"source", nullptr}};
        r.failed = true;
        r.meaning = haveCatalogue ? "no range for " + label : "no range for " + label + " (init first for the style's)";
    }
    return r;
}

// The operation a command calls, for the meaning of its false.
template <auto Op>
const char* operationName();

#define SENSORCTL_OPERATION(op)           \
    template <>                           \
    const char* operationName<&C::op>() { \
        return #op;                       \
    }
SENSORCTL_OPERATION(focusFar)
SENSORCTL_OPERATION(focusNear)
SENSORCTL_OPERATION(irisUp)
SENSORCTL_OPERATION(irisDown)
SENSORCTL_OPERATION(zoomIn)
SENSORCTL_OPERATION(zoomOut)
SENSORCTL_OPERATION(setPTZRunState)
SENSORCTL_OPERATION(setFocusValue)
SENSORCTL_OPERATION(getFocusValue)
SENSORCTL_OPERATION(setFocusMode)
SENSORCTL_OPERATION(getFocusMode)
SENSORCTL_OPERATION(getWDR)
SENSORCTL_OPERATION(setIRSwitch)
SENSORCTL_OPERATION(getIRSwitch)
SENSORCTL_OPERATION(setWhiteSwitch)
SENSORCTL_OPERATION(getWhiteSwitch)
SENSORCTL_OPERATION(setWhiteMode)
SENSORCTL_OPERATION(getWhiteMode)
SENSORCTL_OPERATION(setIrisValue)
SENSORCTL_OPERATION(getIrisValue)
SENSORCTL_OPERATION(setShutterValue)
SENSORCTL_OPERATION(getShutterValue)
SENSORCTL_OPERATION(shutterUp)
SENSORCTL_OPERATION(shutterDown)
#undef SENSORCTL_OPERATION

template <bool (ISensorController::*Op)()>
Reply cmdAction(Session& s, const Args&) {
    const bool ok = (s.controller().*Op)();
    return outcome(ok, tf(ok), returnedFalse(operationName<Op>()));
}

template <bool (ISensorController::*Get)(int&)>
Reply cmdGetter(Session& s, const Args&) {
    return getInt([&](int& v) { return (s.controller().*Get)(v); }, operationName<Get>());
}

template <bool (ISensorController::*Set)(int)>
Reply cmdSetter(Session& s, const Args& a) {
    int v = 0;
    if (a.size() != 1 || !toInt(a[0], v)) return fail("expected one number");
    const bool ok = (s.controller().*Set)(v);
    return outcome(ok, tf(ok), returnedFalse(operationName<Set>()));
}

// "cmd [N]": setter with N, getter without; the setter needs a running channel.
template <bool (ISensorController::*Set)(int), bool (ISensorController::*Get)(int&), bool SetNeedsRunning>
Reply cmdSetGet(Session& s, const Args& a) {
    if (SetNeedsRunning && a.size() != 0 && !isRunning(s.controller()))
        return fail("the channel is not running (init first)");
    return setOrGet(
        a, [&](int v) { return (s.controller().*Set)(v); }, [&](int& v) { return (s.controller().*Get)(v); },
        operationName<Set>(), operationName<Get>());
}

Reply cmdVersion(Session& s, const Args&) {
    std::string text;
    bool ok = s.controller().getCameraVerInf(text);
    return outcome(ok, std::string(tf(ok)) + " \"" + text + "\"", returnedFalse("getCameraVerInf"));
}

Reply cmdZoom(Session& s, const Args& a) {
    if (a.size() == 0) {
        int position = -1, ratio = -1;
        bool ok = s.controller().getZoomValue(position, ratio);
        return outcome(ok, std::string(tf(ok)) + " position " + num(position) + " ratio " + num(ratio),
                       returnedFalse("getZoomValue"));
    }
    int position = 0;
    if (a.size() != 1 || !toInt(a[0], position)) return fail("expected POSITION");
    const bool ok = s.controller().setZoomValue(position);
    return outcome(ok, tf(ok), returnedFalse("setZoomValue"));
}

Reply cmdAfStat(Session& s, const Args&) {
    u32 statistic = 0;
    bool ok = s.controller().getAFStatistic(statistic);
    return outcome(ok, std::string(tf(ok)) + " " + num(statistic), returnedFalse("getAFStatistic"));
}

Reply cmdExecStatus(Session& s, const Args& a) {
    int cmd = 0;
    if (a.size() != 1 || !toInt(a[0], cmd)) return fail("expected CMD");
    return getInt([&](int& v) { return s.controller().getCmdExecStatus(cmd, v); }, "getCmdExecStatus");
}

const Command kCommands[] = {
    {"range", "NAME|ID", "getSensorParamRange of the control; the style's range when the ISP has none", cmdRange,
     false},
    {"focus-far", "", "focusFar", cmdAction<&C::focusFar>, false},
    {"focus-near", "", "focusNear", cmdAction<&C::focusNear>, false},
    {"iris-up", "", "irisUp", cmdAction<&C::irisUp>, false},
    {"iris-down", "", "irisDown", cmdAction<&C::irisDown>, false},
    {"zoom-in", "", "zoomIn", cmdAction<&C::zoomIn>, false},
    {"zoom-out", "", "zoomOut", cmdAction<&C::zoomOut>, false},
    {"version", "", "getCameraVerInf", cmdVersion, false},
    {"zoom", "[POSITION]", "setZoomValue / getZoomValue (position and ratio)", cmdZoom, false},
    {"ptz", "STATE", "setPTZRunState", cmdSetter<&C::setPTZRunState>, false},
    {"focus", "[POSITION]", "setFocusValue / getFocusValue", cmdSetGet<&C::setFocusValue, &C::getFocusValue, false>,
     false},
    {"focus-mode", "[MODE]", "setFocusMode / getFocusMode", cmdSetGet<&C::setFocusMode, &C::getFocusMode, false>,
     false},
    {"af-stat", "", "getAFStatistic", cmdAfStat, false},
    {"wdr", "", "getWDR: the ISP's WDR mode", cmdGetter<&C::getWDR>, false},
    {"exec-status", "CMD", "getCmdExecStatus", cmdExecStatus, false},
    {"ir", "[SWITCH]", "setIRSwitch / getIRSwitch", cmdSetGet<&C::setIRSwitch, &C::getIRSwitch, true>, false},
    {"white", "[SWITCH]", "setWhiteSwitch / getWhiteSwitch", cmdSetGet<&C::setWhiteSwitch, &C::getWhiteSwitch, true>,
     false},
    {"white-mode", "[MODE]", "setWhiteMode / getWhiteMode", cmdSetGet<&C::setWhiteMode, &C::getWhiteMode, true>, false},
    {"iris", "[POSITION]", "setIrisValue / getIrisValue", cmdSetGet<&C::setIrisValue, &C::getIrisValue, false>, false},
    {"shutter", "[INDEX]", "setShutterValue / getShutterValue",
     cmdSetGet<&C::setShutterValue, &C::getShutterValue, true>, false},
    {"shutter-up", "", "shutterUp", cmdAction<&C::shutterUp>, true},
    {"shutter-down", "", "shutterDown", cmdAction<&C::shutterDown>, true},
};

}  // namespace

CommandSection lensCommands() {
    return {"Ranges, lens, exposure and lights", kCommands, sizeof kCommands / sizeof kCommands[0]};
}

}  // namespace sensorctl
