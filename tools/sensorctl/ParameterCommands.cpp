// The parameter commands of sensorctl: set and get by text, key or name, the control list, the store.
#include <cstdio>
#include <sstream>
#include <nlohmann/json.hpp>

#include "CommandSupport.h"
#include "Console.h"
#include "Controls.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorKeys.h"
#include "ToolNames.h"
#include "keycmd.h"

namespace sensorctl {

namespace {

// Optional trailing caching flag (default 1, compare-and-record).
bool cacheFlag(const Args& a, size_t index, bool& cache) {
    cache = true;
    if (a.size() <= index) return true;
    return a.size() == index + 1 && toFlag(a[index], cache);
}

// "NAME=VALUE": the pair text of one control; VALUE a number or one of its menu items.
bool namedPair(const std::string& word, const SensorCatalogue* catalogue, std::string& pair, std::string& error) {
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq), valueText = eq == std::string::npos ? "" : word.substr(eq + 1);
    u32 key = 0;
    if (eq == std::string::npos || !resolveControl(name, catalogue, key)) {
        error = "no control named \"" + name + "\" (list shows them)";
        return false;
    }
    int value = 0;
    if (!toInt(valueText, value)) {
        const SensorControl* control = catalogue != nullptr ? findControl(*catalogue, key) : nullptr;
        s32 item = 0;
        if (control == nullptr || !menuValue(*control, valueText, item)) {
            error = "the value of " + controlNames().label(key) + " is neither a number nor one of its menu items: \"" +
                    valueText + "\"";
            return false;
        }
        value = item;
    }
    pair = "(" + num(static_cast<int32_t>(key)) + "," + num(value) + ")";
    return true;
}

// What a non-zero result of parameter application means: the negated key of
// the pair that failed.
std::string applyFailure(int p_nRc) {
    if (p_nRc >= 0) return "the parameters were not applied (result " + num(p_nRc) + ")";
    const u32 key = static_cast<u32>(-static_cast<long long>(p_nRc));
    return controlNames().label(key) +
           " was not applied (its handler or the ISP refused it); the pairs after it "
           "were not sent";
}

// The value of a key in the current scheme, -1 when it holds none.
int currentValue(Session& s, u32 p_nKey) {
    ISensorController& ctl = s.controller();
    const int scheme = ctl.getCurScheme();
    const KeyVal* entries = scheme >= 0 ? ctl.getSchemeArray(static_cast<u32>(scheme)) : nullptr;
    for (u32 i = 0; entries != nullptr && i < ctl.getKeyValSum(); ++i) {
        if (entries[i].key == p_nKey) return entries[i].value;
    }
    return -1;
}

std::string clockText(int p_nHour, int p_nMinute) {
    char text[32];
    snprintf(text, sizeof text, "%02d:%02d", p_nHour, p_nMinute);
    return text;
}

// What a schedule code of paramCheck says about the current scheme's window.
std::string scheduleFailure(Session& s, int p_nRc) {
    const std::string start = clockText(currentValue(s, KEY_SCHEME_START_HOUR), currentValue(s, KEY_SCHEME_START_MIN));
    const std::string end = clockText(currentValue(s, KEY_SCHEME_END_HOUR), currentValue(s, KEY_SCHEME_END_MIN));
    const std::string scheme = "scheme " + num(s.controller().getCurScheme());
    switch (p_nRc) {
        case 505:
            return "the window of " + scheme + " starts at " + start + ", after 24:00";
        case 506:
            return "the window of " + scheme + " ends at " + end + ", after 24:00";
        case 507:
            return "the window " + start + "-" + end + " never applies: its start is not before its end";
        default:
            return "paramCheck returned " + num(p_nRc);
    }
}

// Whether a check's verdict is a value the control does not take.
bool outsideItsValues(const SensorPairCheck& p_stCheck) {
    return p_stCheck.eVerdict == SNS_PAIR_OUTSIDE_RANGE || p_stCheck.eVerdict == SNS_PAIR_OUTSIDE_MENU;
}

// "set [--strict|--force] TEXT [0|1]" sends the text as it is; "set
// [--strict|--force] NAME=VALUE[,NAME=VALUE] ... [0|1]" the pairs of the named
// controls. Each stretch the check does not accept gets a warning. A value
// outside its control's range or menu keeps the whole text from being sent,
// unless --force sends it anyway; with --strict any warning does.
Reply cmdSet(Session& s, const Args& a) {
    std::vector<std::string> words = a.words;
    bool strict = false, force = false;
    while (!words.empty() && (words[0] == "--strict" || words[0] == "--force")) {
        (words[0] == "--strict" ? strict : force) = true;
        words.erase(words.begin());
    }
    if (strict && force) return fail("--strict and --force exclude each other");
    bool cache = true;
    const bool byName = !words.empty() && words[0].find('=') != std::string::npos && words[0][0] != '(';
    if (byName) {
        // "a=1,b=2" names two controls.
        std::vector<std::string> split;
        for (const std::string& word : words) {
            std::istringstream in(word);
            for (std::string part; std::getline(in, part, ',');) {
                if (!part.empty()) split.push_back(part);
            }
        }
        words.swap(split);
    }
    Args rest;
    rest.words = words;
    std::string text;
    SensorCatalogue catalogue;
    bool haveCatalogue = false;
    if (!byName) {
        if (rest.size() < 1 || !cacheFlag(rest, 1, cache)) return fail("expected TEXT [0|1]");
        text = rest[0];
    } else {
        haveCatalogue = lookUpCatalogue(s, catalogue);
        size_t pairs = words.size();
        if (pairs > 1 && words.back().find('=') == std::string::npos) {
            if (!cacheFlag(rest, pairs - 1, cache)) return fail("expected NAME=VALUE ... [0|1]");
            --pairs;
        }
        for (size_t i = 0; i < pairs; ++i) {
            std::string pair, error;
            if (!namedPair(words[i], haveCatalogue ? &catalogue : nullptr, pair, error)) return fail(error);
            text += pair;
        }
    }

    std::vector<SensorPairCheck> checks;
    {
        QuietLookup quiet;
        s.controller().validateParameters(text, checks);
    }
    Reply r;
    r.data["checks"] = nlohmann::json::array();
    long long outside = 0;
    for (const SensorPairCheck& check : checks) {
        r.data["checks"].push_back(checkJson(check));
        if (check.eVerdict == SNS_PAIR_ACCEPTED) continue;
        if (outsideItsValues(check)) ++outside;
        if (!haveCatalogue) haveCatalogue = lookUpCatalogue(s, catalogue);
        r.warnings.push_back(warningText(check, haveCatalogue ? &catalogue : nullptr));
    }
    if (strict && !r.warnings.empty()) {
        r.ok = false;
        r.text = "refused: " + num(static_cast<long long>(r.warnings.size())) + " of " +
                 num(static_cast<long long>(checks.size())) + " not accepted, nothing sent";
        r.data["sent"] = false;
        return r;
    }
    if (!force && outside > 0) {
        r.ok = false;
        r.text = "refused: " + num(outside) + " of " + num(static_cast<long long>(checks.size())) +
                 " outside the range or menu, nothing sent (set --force sends them)";
        r.data["sent"] = false;
        return r;
    }
    const int rc = s.controller().setParameters(text, cache);
    r.text = num(rc);
    if (rc != 0) {
        r.failed = true;
        r.meaning = applyFailure(rc);
    }
    r.data["sent"] = true;
    r.data["rc"] = rc;
    return r;
}

Reply cmdSetOne(Session& s, const Args& a) {
    int key = 0, value = 0;
    bool cache = true;
    if (a.size() < 2 || !toInt(a[0], key) || !toInt(a[1], value) || !cacheFlag(a, 2, cache))
        return fail("expected KEY VALUE [0|1]");
    // The check set makes: a value outside its control's range or menu is not sent.
    std::vector<SensorPairCheck> checks;
    {
        QuietLookup quiet;
        s.controller().validateParameters("(" + num(key) + "," + num(value) + ")", checks);
    }
    if (checks.size() == 1 && outsideItsValues(checks[0])) {
        SensorCatalogue catalogue;
        const bool haveCatalogue = lookUpCatalogue(s, catalogue);
        Reply r = fail("refused: outside the range or menu, nothing sent (set-forced or set --force sends it)");
        r.warnings.push_back(warningText(checks[0], haveCatalogue ? &catalogue : nullptr));
        return r;
    }
    const int rc = s.controller().setParameter(key, value, cache);
    return outcome(rc == 0, num(rc), applyFailure(rc));
}

Reply cmdSetForced(Session& s, const Args& a) {
    int key = 0, value = 0;
    if (a.size() != 2 || !toInt(a[0], key) || !toInt(a[1], value)) return fail("expected KEY VALUE");
    const int rc = s.controller().setParameterForced(key, value);
    return outcome(rc == 0, num(rc), applyFailure(rc));
}

// The value the simulated ISP holds for a control that goes to the ISP as one
// word, when it differs from p_nStored; false otherwise (nothing to show).
bool ispValueDiffers(Session& s, const SensorControl* p_pControl, int p_nStored, int& p_nIsp) {
    if (p_pControl == nullptr || p_pControl->eTarget != SNS_TARGET_ISP) return false;
    uint32_t cmd = 0;
    size_t count = 0;
    const toolnames::ListedKey* keys = toolnames::listedKeys(count);
    for (size_t i = 0; i < count && cmd == 0; ++i) {
        if (keys[i].nKey == p_pControl->nKey) cmd = keys[i].nCmd;
    }
    if (cmd == 0 || !host::ispHasValue(s.ispChannel(), cmd)) return false;
    const std::vector<int32_t> words = host::ispRecord(s.ispChannel(), cmd);
    if (words.size() != 1 || words[0] == p_nStored) return false;
    p_nIsp = words[0];
    return true;
}

// Whether a key is a control of the catalogue (may be null) or a key of the key list.
bool knownKey(const SensorCatalogue* p_pCatalogue, u32 p_nKey) {
    if (p_pCatalogue != nullptr && findControl(*p_pCatalogue, p_nKey) != nullptr) return true;
    return toolnames::keyName(p_nKey) != nullptr;
}

// What follows a stored value that is not the one in force at the ISP: a value
// sent without being recorded (set ... 0), or one the ISP took otherwise.
std::string inForceText(const SensorControl* p_pControl, int p_nIsp) {
    return " (ISP " + valueText(p_pControl, p_nIsp) + ": in force, not recorded)";
}

// "get NAME|ID ...": each control's stored value by its name and key
// ("Brightness(34)=50"), with the ISP's value beside it where that differs
// ("Brightness(34)=101 (ISP 60)"). A control without a value is a failed result.
Reply cmdGet(Session& s, const Args& a) {
    if (a.size() == 0) return fail("expected KEY|NAME ...");
    SensorCatalogue catalogue;
    const bool haveCatalogue = lookUpCatalogue(s, catalogue);
    std::vector<u32> keys;
    for (const std::string& word : a.words) {
        u32 k = 0;
        if (!resolveControl(word, haveCatalogue ? &catalogue : nullptr, k))
            return fail("no control named \"" + word + "\" (list shows them)");
        // A number names a control of the channel or a key the tool knows; any
        // other would be read from the ISP as a command of that number.
        if (!knownKey(haveCatalogue ? &catalogue : nullptr, k))
            return fail("no control " + num(static_cast<int32_t>(k)) + " on this channel (list shows them)");
        keys.push_back(k);
    }
    Reply r;
    r.data["values"] = nlohmann::json::array();
    std::vector<std::string> missing;
    for (u32 k : keys) {
        int value = -1;
        const bool ok = s.controller().getParameter(static_cast<int>(k), value);
        const SensorControl* control = haveCatalogue ? findControl(catalogue, k) : nullptr;
        if (!r.text.empty()) r.text += " ";
        r.text += controlNames().label(k) + (ok ? "=" + valueText(control, value) : ": no value");
        nlohmann::json entry = {{"id", k}, {"name", control != nullptr ? control->strName : std::string()}, {"ok", ok}};
        int isp = 0;
        if (ok) {
            entry["value"] = value;
            if (ispValueDiffers(s, control, value, isp)) {
                r.text += inForceText(control, isp);
                entry["isp"] = isp;
                entry["in_force_not_recorded"] = true;
            }
        } else {
            missing.push_back(controlNames().label(k));
        }
        r.data["values"].push_back(entry);
    }
    if (!missing.empty()) {
        r.failed = true;
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        r.meaning = "no value for " + names + " in the current scheme";
    }
    return r;
}

// "list [--json|--brief]": a row per control with its menu items and ISP
// range under it; --brief the rows alone; --json one object a line.
Reply cmdList(Session& s, const Args& a) {
    const bool json = a.size() == 1 && a[0] == "--json";
    const bool brief = a.size() == 1 && a[0] == "--brief";
    if (a.size() > 1 || (a.size() == 1 && !json && !brief)) return fail("expected [--json|--brief]");
    SensorCatalogue catalogue;
    if (!s.controller().getControls(catalogue)) return fail("no catalogue (the store is not built)");
    controlNames().update(catalogue);
    Reply r = done(num(static_cast<long long>(catalogue.vecControls.size())) + " controls, scheme " +
                   num(catalogue.nCurScheme));
    r.data["scheme"] = catalogue.nCurScheme;
    r.data["schemes"] = catalogue.nSchemeSum;
    r.data["controls"] = nlohmann::json::array();
    for (const SensorControl& control : catalogue.vecControls) {
        nlohmann::json object = controlJson(control);
        if (json) r.lines.push_back(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        r.data["controls"].push_back(object);
    }
    if (!json) r.lines = listLines(catalogue, !brief);
    return r;
}

Reply cmdShow(Session& s, const Args&) {
    SensorCatalogue catalogue;
    if (!s.controller().getControls(catalogue)) return fail("no catalogue (the store is not built)");
    controlNames().update(catalogue);
    Reply r = done(num(static_cast<long long>(catalogue.vecControls.size())) + " values, scheme " +
                   num(catalogue.nCurScheme));
    r.lines = valueLines(catalogue);
    std::vector<std::string> unrecorded;
    r.data["scheme"] = catalogue.nCurScheme;
    r.data["values"] = nlohmann::json::array();
    for (size_t i = 0; i < catalogue.vecControls.size(); ++i) {
        const SensorControl& control = catalogue.vecControls[i];
        nlohmann::json entry = {{"id", control.nKey}, {"name", control.strName}, {"key", control.strKeyName}};
        entry["value"] = control.stCurrent.bHeld ? nlohmann::json(control.stCurrent.nValue) : nlohmann::json(nullptr);
        int isp = 0;
        if (control.stCurrent.bHeld && ispValueDiffers(s, &control, control.stCurrent.nValue, isp)) {
            r.lines[i] += inForceText(&control, isp);
            entry["isp"] = isp;
            entry["in_force_not_recorded"] = true;
            unrecorded.push_back(controlNames().label(control.nKey));
        }
        r.data["values"].push_back(entry);
    }
    // A scheme switch compares records, and so leaves these values as they are.
    if (!unrecorded.empty()) {
        std::string names;
        for (const std::string& name : unrecorded) names += (names.empty() ? "" : ", ") + name;
        r.warnings.push_back(num(static_cast<long long>(unrecorded.size())) +
                             " in force but not recorded (a switch keeps them): " + names);
    }
    return r;
}

Reply cmdGets(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected an id list such as (34,2337)");
    std::string out;
    bool ok = s.controller().getParameters(a[0], out);
    return outcome(ok, std::string(tf(ok)) + " " + out, returnedFalse("getParameters"));
}

Reply cmdParse(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected an id list such as (34,2337)");
    std::vector<std::string> items;
    bool ok = s.controller().parseSensorParameter(a[0], items);
    std::string text = tf(ok);
    for (const std::string& item : items) text += " [" + item + "]";
    return outcome(ok, text, returnedFalse("parseSensorParameter"));
}

Reply cmdAll(Session& s, const Args&) {
    std::string out;
    bool ok = s.controller().getAllParameters(out);
    return outcome(ok, std::string(tf(ok)) + " " + out, returnedFalse("getAllParameters"));
}

Reply cmdCheck(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected a request such as (5,2,0)");
    std::string request = a[0];
    int rc = s.controller().SensorCheck(request);
    return outcome(rc == 0, num(rc) + " " + request, "the sensor check failed with " + num(rc));
}

Reply cmdBeaway(Session& s, const Args&) {
    return getInt([&](int& v) { return s.controller().getBeaway(v); }, "getBeaway");
}

Reply cmdMirror(Session& s, const Args& a) {
    if (a.size() != 0 && !isRunning(s.controller())) return fail("the channel is not running (init first)");
    return setOrGet(
        a, [&](int v) { return s.controller().setMirrorMode(v); },
        [&](int& v) { return s.controller().getMirrorValue(v); }, "setMirrorMode", "getMirrorValue");
}

Reply cmdDnMode(Session& s, const Args& a) {
    int mode = 0;
    if (a.size() != 1 || !toInt(a[0], mode)) return fail("expected MODE");
    const bool ok = s.controller().setDNMode(mode);
    return outcome(ok, tf(ok), returnedFalse("setDNMode"));
}

Reply cmdFlush(Session& s, const Args&) {
    const int rc = s.controller().flush();
    if (rc == 505 || rc == 506 || rc == 507)
        return outcome(false, num(rc), scheduleFailure(s, rc) + "; nothing was saved");
    return outcome(rc == 0, num(rc),
                   rc == -1 ? "the scheme file was not written (a file fault, or the stored files are kept because the "
                              "style did not parse at start-up)"
                            : "keyValToFile returned " + num(rc) + ": the scheme file was not written");
}

Reply cmdParamCheck(Session& s, const Args&) {
    const int rc = s.controller().paramCheck();
    return outcome(rc == 0, num(rc), scheduleFailure(s, rc));
}

Reply cmdCache(Session& s, const Args& a) {
    int scheme = 0, key = 0;
    if (a.size() != 2 || !toInt(a[0], scheme) || !toInt(a[1], key)) return fail("expected SCHEME KEY");
    u32 value = 0;
    int pos = s.controller().getKeyValFromCache(static_cast<u32>(scheme), static_cast<u32>(key), value);
    return outcome(pos >= 0, num(pos) + " " + num(static_cast<int32_t>(value)),
                   "key " + num(key) + " is not in scheme " + num(scheme));
}

Reply cmdDump(Session& s, const Args& a) {
    ISensorController& ctl = s.controller();
    int scheme = ctl.getCurScheme();
    if (a.size() > 1 || (a.size() == 1 && !toInt(a[0], scheme))) return fail("expected [SCHEME]");
    const KeyVal* entries = scheme >= 0 ? ctl.getSchemeArray(static_cast<u32>(scheme)) : nullptr;
    if (entries == nullptr) return fail("no scheme " + num(scheme));
    Reply r = done("scheme " + num(scheme) + ": " + num(ctl.getKeyValSum()) + " entries");
    r.lines = pairLines(entries, ctl.getKeyValSum());
    return r;
}

Reply cmdFind(Session& s, const Args& a) {
    int key = 0;
    if (a.size() != 1 || !toInt(a[0], key)) return fail("expected KEY");
    keycmd row = {};
    int index = s.controller().findFromKeyCmdMap(s.controller().getKeyCmdMap(), static_cast<u32>(key), row);
    if (index < 0) return outcome(false, "-1", "key " + num(key) + " is not in the key-command map");
    return done(num(index) + " key " + num(row.key) + " cmd " + num(row.ia_cmd) + " " + row.key_name + " " +
                row.func_name);
}

Reply cmdJudge(Session& s, const Args&) {
    int scheme = 0, schedule = 0;
    int rc = s.controller().judgeCurScheme(scheme, schedule);
    return outcome(rc == 0, num(rc) + " scheme " + num(scheme) + " schedule " + num(schedule),
                   "judgeCurScheme returned " + num(rc));
}

Reply cmdDnState(Session& s, const Args&) {
    return getInt([&](int& v) { return s.controller().getDNState(v); }, "getDNState");
}

const Command kCommands[] = {
    {"set", "[--strict|--force] TEXT|NAME=VALUE[,...]... [0|1]",
     "setParameters(\"(k,v)...\" or named controls, cache; default 1); refuses values outside the range or menu "
     "(--force sends them), warns of other pairs (--strict: sends none)",
     cmdSet, true},
    {"set1", "KEY VALUE [0|1]", "setParameter(key, value, cache; default 1)", cmdSetOne, true},
    {"set-forced", "KEY VALUE", "setParameterForced: send even when in force, then record", cmdSetForced, true},
    {"get", "KEY|NAME ...", "getParameter of each control, with the ISP's value where it differs", cmdGet, true},
    {"list", "[--json|--brief]",
     "the controls: id, name, type, range or menu, default, current value (getControls); --brief without menu items",
     cmdList, true},
    {"show", "", "every current value with its name", cmdShow, true},
    {"gets", "(ID,ID,...)", "getParameters", cmdGets, false},
    {"parse", "(ID,ID,...)", "parseSensorParameter", cmdParse, false},
    {"all", "", "getAllParameters: the whole current scheme, corrected", cmdAll, true},
    {"check", "(A,B,C)", "SensorCheck", cmdCheck, false},
    {"beaway", "", "getBeaway", cmdBeaway, false},
    {"mirror", "[MODE]", "setMirrorMode (saves the scheme) / getMirrorValue", cmdMirror, false},
    {"dnmode", "MODE", "setDNMode", cmdDnMode, true},
    {"flush", "", "save the current scheme to its file", cmdFlush, true},
    {"param-check", "", "paramCheck: the current scheme's schedule (0, 505, 506, 507)", cmdParamCheck, true},
    {"cache", "SCHEME KEY", "getKeyValFromCache: position and value", cmdCache, true},
    {"dump", "[SCHEME]", "the values of a scheme (default: the current one)", cmdDump, true},
    {"find", "KEY", "findFromKeyCmdMap: row, ISP command, names", cmdFind, true},
    {"judge", "", "judgeCurScheme: the scheme the time windows select now", cmdJudge, true},
    {"dnstate", "", "getDNState: the ISP's day/night state", cmdDnState, false},
};

}  // namespace

CommandSection parameterCommands() { return {"Parameters", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
