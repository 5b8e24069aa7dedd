// The parameter commands of sensorctl: set and get by text, key or name, the control list, the store.
#include <nlohmann/json.hpp>

#include "CommandSupport.h"
#include "Console.h"
#include "Controls.h"
#include "ISensorController.h"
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

// "set [--strict] TEXT [0|1]" sends the text as it is; "set [--strict]
// NAME=VALUE ... [0|1]" the pairs of the named controls. Each stretch the
// check does not accept gets a warning; with --strict nothing is sent then.
Reply cmdSet(Session& s, const Args& a) {
    std::vector<std::string> words = a.words;
    const bool strict = !words.empty() && words[0] == "--strict";
    if (strict) words.erase(words.begin());
    Args rest;
    rest.words = words;
    bool cache = true;
    const bool byName = !words.empty() && words[0].find('=') != std::string::npos && words[0][0] != '(';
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
    for (const SensorPairCheck& check : checks) {
        r.data["checks"].push_back(checkJson(check));
        if (check.eVerdict == SNS_PAIR_ACCEPTED) continue;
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
    const int rc = s.controller().setParameters(text, cache);
    r.text = num(rc);
    r.data["sent"] = true;
    r.data["rc"] = rc;
    return r;
}

Reply cmdSetOne(Session& s, const Args& a) {
    int key = 0, value = 0;
    bool cache = true;
    if (a.size() < 2 || !toInt(a[0], key) || !toInt(a[1], value) || !cacheFlag(a, 2, cache))
        return fail("expected KEY VALUE [0|1]");
    return done(num(s.controller().setParameter(key, value, cache)));
}

Reply cmdSetForced(Session& s, const Args& a) {
    int key = 0, value = 0;
    if (a.size() != 2 || !toInt(a[0], key) || !toInt(a[1], value)) return fail("expected KEY VALUE");
    return done(num(s.controller().setParameterForced(key, value)));
}

// "get KEY" (one number) as getParameter shows it; "get NAME|ID ..." each control by name.
Reply cmdGet(Session& s, const Args& a) {
    int key = 0;
    if (a.size() == 0) return fail("expected KEY");
    if (a.size() == 1 && toInt(a[0], key)) {
        int value = -1;
        const bool ok = s.controller().getParameter(key, value);
        Reply r = done(std::string(tf(ok)) + " " + num(value));
        r.data["values"] = {{{"id", static_cast<u32>(key)}, {"ok", ok}, {"value", value}}};
        return r;
    }
    SensorCatalogue catalogue;
    const bool haveCatalogue = lookUpCatalogue(s, catalogue);
    std::vector<u32> keys;
    for (const std::string& word : a.words) {
        u32 k = 0;
        if (!resolveControl(word, haveCatalogue ? &catalogue : nullptr, k))
            return fail("no control named \"" + word + "\" (list shows them)");
        keys.push_back(k);
    }
    Reply r;
    r.data["values"] = nlohmann::json::array();
    for (u32 k : keys) {
        int value = -1;
        const bool ok = s.controller().getParameter(static_cast<int>(k), value);
        const SensorControl* control = haveCatalogue ? findControl(catalogue, k) : nullptr;
        if (!r.text.empty()) r.text += " ";
        r.text += controlNames().label(k) + (ok ? "=" + valueText(control, value) : ": no value");
        nlohmann::json entry = {{"id", k}, {"name", control != nullptr ? control->strName : std::string()}, {"ok", ok}};
        if (ok) entry["value"] = value;
        r.data["values"].push_back(entry);
        r.ok = r.ok && ok;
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
    r.data["scheme"] = catalogue.nCurScheme;
    r.data["values"] = nlohmann::json::array();
    for (const SensorControl& control : catalogue.vecControls) {
        nlohmann::json entry = {{"id", control.nKey}, {"name", control.strName}, {"key", control.strKeyName}};
        entry["value"] = control.stCurrent.bHeld ? nlohmann::json(control.stCurrent.nValue) : nlohmann::json(nullptr);
        r.data["values"].push_back(entry);
    }
    return r;
}

Reply cmdGets(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected an id list such as (34,2337)");
    std::string out;
    bool ok = s.controller().getParameters(a[0], out);
    return done(std::string(tf(ok)) + " " + out);
}

Reply cmdParse(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected an id list such as (34,2337)");
    std::vector<std::string> items;
    bool ok = s.controller().parseSensorParameter(a[0], items);
    std::string text = tf(ok);
    for (const std::string& item : items) text += " [" + item + "]";
    return done(text);
}

Reply cmdAll(Session& s, const Args&) {
    std::string out;
    bool ok = s.controller().getAllParameters(out);
    return done(std::string(tf(ok)) + " " + out);
}

Reply cmdCheck(Session& s, const Args& a) {
    if (a.size() != 1) return fail("expected a request such as (5,2,0)");
    std::string request = a[0];
    int rc = s.controller().SensorCheck(request);
    return done(num(rc) + " " + request);
}

Reply cmdBeaway(Session& s, const Args&) {
    return getInt([&](int& v) { return s.controller().getBeaway(v); });
}

Reply cmdMirror(Session& s, const Args& a) {
    if (a.size() != 0 && !isRunning(s.controller())) return fail("the channel is not running (init first)");
    return setOrGet(
        a, [&](int v) { return s.controller().setMirrorMode(v); },
        [&](int& v) { return s.controller().getMirrorValue(v); });
}

Reply cmdDnMode(Session& s, const Args& a) {
    int mode = 0;
    if (a.size() != 1 || !toInt(a[0], mode)) return fail("expected MODE");
    return done(tf(s.controller().setDNMode(mode)));
}

Reply cmdFlush(Session& s, const Args&) { return done(num(s.controller().flush())); }

Reply cmdParamCheck(Session& s, const Args&) { return done(num(s.controller().paramCheck())); }

Reply cmdCache(Session& s, const Args& a) {
    int scheme = 0, key = 0;
    if (a.size() != 2 || !toInt(a[0], scheme) || !toInt(a[1], key)) return fail("expected SCHEME KEY");
    u32 value = 0;
    int pos = s.controller().getKeyValFromCache(static_cast<u32>(scheme), static_cast<u32>(key), value);
    return done(num(pos) + " " + num(static_cast<int32_t>(value)));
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
    if (index < 0) return done("-1");
    return done(num(index) + " key " + num(row.key) + " cmd " + num(row.ia_cmd) + " " + row.key_name + " " +
                row.func_name);
}

Reply cmdJudge(Session& s, const Args&) {
    int scheme = 0, schedule = 0;
    int rc = s.controller().judgeCurScheme(scheme, schedule);
    return done(num(rc) + " scheme " + num(scheme) + " schedule " + num(schedule));
}

Reply cmdDnState(Session& s, const Args&) {
    return getInt([&](int& v) { return s.controller().getDNState(v); });
}

const Command kCommands[] = {
    {"set", "[--strict] TEXT|NAME=VALUE... [0|1]",
     "setParameters(\"(k,v)...\" or named controls, cache; default 1); warns of refused pairs (--strict: sends none)",
     cmdSet, true},
    {"set1", "KEY VALUE [0|1]", "setParameter(key, value, cache; default 1)", cmdSetOne, true},
    {"set-forced", "KEY VALUE", "setParameterForced: send even when in force, then record", cmdSetForced, true},
    {"get", "KEY|NAME ...", "getParameter, of one key or of named controls", cmdGet, false},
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
