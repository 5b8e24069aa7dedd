// The command table of sensorctl and the operations behind each command.
#include "Commands.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <sstream>
#include <thread>

#include "Console.h"
#include "Controls.h"
#include "DeviceTree.h"
#include "GThread.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "Output.h"
#include "SensorCatalogue.h"
#include "SensorZoomFocusParam.h"
#include "SwitchReport.h"
#include "ToolChannel.h"
#include "Trace.h"

namespace sensorctl {

// Executes one line of sensorctl input at a time: Session::execute splits the line, finds the row
// in kCommands and calls the row's function, which returns a Reply with text, output lines,
// warnings and JSON data. The functions act on the session's controller or, for the simulation, on
// the host functions, so a fault or clock set by one command stays in force for those after it.
// Rows marked needsRunning are refused until init has built the channel, and again after uinit.
// Names of controls come from the shared controlNames(), which is filled each time a command reads
// the catalogue.
const char* const kResultMarker = "=> ";
const char* const kPayloadMarker = "=| ";
const char* const kTraceMarker = "~ ";

namespace {

using devicetree::kDebugSignFile;
using devicetree::kSchemeDir;
const int kDefaultWaitMs = 5000;
const size_t kDefaultHexBytes = 4096;
const size_t kPairsPerLine = 8;

// ---- Arguments ---------------------------------------------------------------

struct Args {
    // Split at white space with no quoting, so no word is empty or holds a blank. Commands that
    // take a file name or free text read rest instead.
    std::vector<std::string> words;  // after the command name
    std::string rest;                // the text after the command name, trimmed
    size_t size() const { return words.size(); }
    // There is no bounds check. Each command tests size() first in its condition and relies on ||
    // stopping there before a missing word is read.
    const std::string& operator[](size_t i) const { return words[i]; }
};

std::string trim(const std::string& text) {
    size_t b = text.find_first_not_of(" \t\r\n");
    // Text of blanks only ends here, so the search from the end below is sure to find a character.
    if (b == std::string::npos) return "";
    size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

// A whole decimal number within the int range.
bool toInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    // Both range tests are needed because the width of long differs between platforms: 3000000000
    // fits a 64-bit long and is caught by INT_MAX, while a 32-bit long reports it through ERANGE.
    // The test of *end refuses trailing text, so "12x" and "0x10" are not numbers.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    // Written only on success, so a default that the caller put into value survives a refused
    // word.
    value = static_cast<int>(v);
    return true;
}

// Unlike toInt this writes value even when it returns false, so the caller may use the number only
// after a true result.
bool toDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

// Leaves ok at its default. Many commands use this even when the controller answered false: the
// command itself ran, and the answer is part of the text. fail is for wrong arguments and for
// operations that could not be carried out.
Reply done(const std::string& text) {
    Reply r;
    r.text = text;
    return r;
}

Reply fail(const std::string& text) {
    Reply r;
    r.ok = false;
    r.text = text;
    return r;
}

const char* tf(bool b) { return b ? "true" : "false"; }

std::string num(long long n) { return std::to_string(n); }

// Pair text of entries, wrapped into lines of kPairsPerLine pairs.
std::vector<std::string> pairLines(const KeyVal* entries, u32 count) {
    std::vector<std::string> lines;
    std::string line;
    for (u32 i = 0; i < count; ++i) {
        // The key is shown as a signed number, so 0xFFFFFFFF appears as -1, the same way namedPair
        // writes keys into its text.
        line += "(" + num(static_cast<int32_t>(entries[i].key)) + "," + num(entries[i].value) + ")";
        // Counting from i + 1 closes a line after each eighth pair. 17 entries give lines of 8, 8
        // and 1 pairs.
        if ((i + 1) % kPairsPerLine == 0) {
            lines.push_back(line);
            line.clear();
        }
    }
    // Keeps the last, shorter line. When the count is a multiple of eight the line is empty here,
    // and no blank line is added.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Blank lines inside the text are kept, but a newline at its end adds none: "a\n\nb\n" gives "a",
// an empty line and "b".
std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The channel is running while the key-command map that init builds exists.
bool isRunning(ISensorController& ctl) { return ctl.getKeyCmdMap() != nullptr; }

// Runs a getter "bool f(int&)" and shows its result and value.
template <typename F>
Reply getInt(F f) {
    // This -1 is what the reply shows when the getter fails without storing a value.
    int v = -1;
    // The call has its own statement so that v is read only after the getter has written it.
    bool ok = f(v);
    return done(std::string(tf(ok)) + " " + num(v));
}

// "cmd [N]": with N the setter, without it the getter.
template <typename Set, typename Get>
Reply setOrGet(const Args& a, Set set, Get get) {
    // No argument selects the getter, whose reply holds the result and the value. The setter's
    // reply holds only true or false, and a word that is not a number is refused before the setter
    // is called.
    if (a.size() == 0) return getInt(get);
    int v = 0;
    if (a.size() != 1 || !toInt(a[0], v)) return fail("expected one number");
    return done(tf(set(v)));
}

// One flag: "cmd 0|1" sets, "cmd" shows.
bool toFlag(const std::string& text, bool& flag) {
    // The words are compared exactly, so "ON" is not a flag. An unknown word leaves flag
    // untouched, and the callers count on the return value to tell it from a valid 0.
    if (text == "1" || text == "on" || text == "true") {
        flag = true;
        return true;
    }
    if (text == "0" || text == "off" || text == "false") {
        flag = false;
        return true;
    }
    return false;
}

// ---- Controller commands -------------------------------------------------------

Reply cmdInit(Session& s, const Args& a) {
    ISensorController& ctl = s.controller();
    // A second start on a running channel is refused here and not left to startChannel.
    if (isRunning(ctl)) return fail("the channel is running already (uinit first)");
    // The whole rest of the line is the detail text, so it may contain blanks. It is empty when no
    // DETAIL was given.
    sensortools::ChannelStart start = sensortools::startChannel(ctl, a.rest);
    // A start that failed is still a completed command: the reply begins with "false" and carries
    // the module, detail and source that were used.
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
    // The results of these getters are ignored, so each variable starts with the value to show if
    // its getter stores nothing. The command also works before init.
    int mode = 0;
    ctl.getParamMode(mode);
    bool wdr = false;
    ctl.getShowWDRFalg(wdr);
    bool beaway = false;
    ctl.getShowBeawayFalg(beaway);
    char flags[16];
    snprintf(flags, sizeof flags, "0x%02x", ctl.getFlags());
    // The thread object may be null, so the last field tests the pointer before asking whether the
    // thread runs. It can differ from running=, which depends only on the key-command map.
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

Reply cmdChannel(Session& s, const Args& a) {
    int n = 0;
    if (a.size() == 0) return done(num(s.controller().getCameraID()));
    if (a.size() != 1 || !toInt(a[0], n)) return fail("expected the camera number");
    s.controller().setChannelID(n);
    // Reads the number back, so the reply shows what the controller holds now and not simply what
    // was asked for.
    return done("camera " + num(s.controller().getCameraID()));
}

Reply cmdSensorType(Session& s, const Args&) { return done(num(s.controller().getSensorType())); }

Reply cmdWdrFlag(Session& s, const Args& a) {
    bool flag = false;
    if (a.size() == 1 && toFlag(a[0], flag)) {
        s.controller().setShowWDRFalg(flag);
        return done(num(flag));
    }
    // A single word that is not a flag also arrives here, so "wdr-flag 2" is an error and does not
    // fall through to showing the flag.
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
    // The whole parameter is read first and only the lock is changed below, so the other settings
    // go back to the controller as they were read.
    s.controller().getSensorZoomFocusParam(param);
    bool flag = false;
    if (a.size() == 1 && toFlag(a[0], flag)) {
        param.setLockZoomFocusEnable(flag);
        return done(num(s.controller().setSensorZoomFocusParam(param)) + " lock=" + num(flag));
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
    // value goes in and out through the pointer, so the call stands before the statement that
    // prints it. Negative arguments wrap when cast: an OPT of -1 is passed as 0xFFFFFFFF.
    int rc = (s.controller().*Gate)(static_cast<u32>(cmd), static_cast<u32>(opt), &value);
    return done(num(rc) + " " + num(value));
}

Reply cmdNotify(Session& s, const Args& a) {
    int key = 0, value = 0;
    if (a.size() != 2 || !toInt(a[0], key) || !toInt(a[1], value)) return fail("expected KEY VALUE");
    return done(num(s.controller().notifyToVideo(key, value)));
}

Reply cmdDebugMsg(Session& s, const Args&) {
    s.controller().printDebugMsg();
    return done("done");
}

// ---- Parameters ------------------------------------------------------------------

// Optional trailing caching flag (default 1, compare-and-record).
bool cacheFlag(const Args& a, size_t index, bool& cache) {
    // index is the number of words that come before the flag. With index 2, two words leave the
    // default true, a third must be a valid flag, and a fourth makes the call return false.
    cache = true;
    if (a.size() <= index) return true;
    return a.size() == index + 1 && toFlag(a[index], cache);
}

// The catalogue for names, or null while the channel is not running; the
// tool's own look-up, not shown in the live trace.
bool lookUpCatalogue(Session& s, SensorCatalogue& catalogue) {
    if (!isRunning(s.controller())) return false;
    // Must be alive while getControls runs, since it is what keeps the look-up out of the trace.
    // It ends with this function, so the command's own calls are traced again afterwards.
    QuietLookup quiet;
    if (!s.controller().getControls(catalogue)) return false;
    // Besides filling the caller's catalogue this refreshes the shared names, so labels in later
    // replies match the style now loaded. A failed getControls returns earlier and leaves the old
    // names in place.
    controlNames().update(catalogue);
    return true;
}

// "NAME=VALUE": the pair text of one control; VALUE a number or one of its menu items.
bool namedPair(const std::string& word, const SensorCatalogue* catalogue, std::string& pair, std::string& error) {
    const size_t eq = word.find('=');
    // Without "=" the name is the whole word, which then appears in the error text. The value
    // needs its own test for npos, because npos + 1 wraps to 0 and substr would return the whole
    // word again.
    const std::string name = word.substr(0, eq), valueText = eq == std::string::npos ? "" : word.substr(eq + 1);
    u32 key = 0;
    if (eq == std::string::npos || !resolveControl(name, catalogue, key)) {
        error = "no control named \"" + name + "\" (list shows them)";
        return false;
    }
    int value = 0;
    // A number is tried first, so a menu item whose name is made of digits is taken as a plain
    // value and not looked up by name.
    if (!toInt(valueText, value)) {
        const SensorControl* control = catalogue != nullptr ? findControl(*catalogue, key) : nullptr;
        s32 item = 0;
        // With no catalogue, or with a key it does not list, there is no menu to search, and a
        // value that is not a number is refused.
        if (control == nullptr || !menuValue(*control, valueText, item)) {
            error = "the value of " + controlNames().label(key) + " is neither a number nor one of its menu items: \"" +
                    valueText + "\"";
            return false;
        }
        value = item;
    }
    // Builds the same form a user would type, for example (34,5), so named and raw input take the
    // same path through the check and the send.
    pair = "(" + num(static_cast<int32_t>(key)) + "," + num(value) + ")";
    return true;
}

// "set [--strict] TEXT [0|1]" sends the text as it is; "set [--strict]
// NAME=VALUE ... [0|1]" the pairs of the named controls. Each stretch the
// check does not accept gets a warning; with --strict nothing is sent then.
Reply cmdSet(Session& s, const Args& a) {
    std::vector<std::string> words = a.words;
    const bool strict = !words.empty() && words[0] == "--strict";
    // Once the option is removed, the word positions below are the same with and without --strict.
    if (strict) words.erase(words.begin());
    Args rest;
    rest.words = words;
    bool cache = true;
    // The first word alone selects the form: "gain=5 1" is read by name, while a word that starts
    // with "(" is sent as raw text even if it holds an "=". Testing words[0][0] is possible
    // because execute yields no empty words.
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
        // A last word without "=" is the cache flag and not a pair. In "a=1 b=2 0" pairs starts at
        // 3, the flag is read at index 2, and two pairs remain.
        if (pairs > 1 && words.back().find('=') == std::string::npos) {
            if (!cacheFlag(rest, pairs - 1, cache)) return fail("expected NAME=VALUE ... [0|1]");
            --pairs;
        }
        for (size_t i = 0; i < pairs; ++i) {
            std::string pair, error;
            // A name or value that does not resolve ends the command before anything is sent, even
            // when earlier pairs were good.
            if (!namedPair(words[i], haveCatalogue ? &catalogue : nullptr, pair, error)) return fail(error);
            text += pair;
        }
    }

    std::vector<SensorPairCheck> checks;
    {
        // The braces end the quiet period right after the check, so that the setParameters call
        // below does appear in the trace.
        QuietLookup quiet;
        s.controller().validateParameters(text, checks);
    }
    Reply r;
    // Set to an array at once, so that text without any pair gives [] and not null.
    r.data["checks"] = nlohmann::json::array();
    for (const SensorPairCheck& check : checks) {
        r.data["checks"].push_back(checkJson(check));
        // The JSON data lists each check, accepted or not, while only those not accepted become
        // warnings.
        if (check.eVerdict == SNS_PAIR_ACCEPTED) continue;
        // Raw text needs names only for its warnings, so the catalogue is not read until the first
        // one. If that look-up fails it is tried again for the next warning, and the warning is
        // written without a catalogue.
        if (!haveCatalogue) haveCatalogue = lookUpCatalogue(s, catalogue);
        r.warnings.push_back(warningText(check, haveCatalogue ? &catalogue : nullptr));
    }
    // Strict mode is all or nothing: one refused pair among three gives "refused: 1 of 3 not
    // accepted, nothing sent", and the two good pairs stay unsent too.
    if (strict && !r.warnings.empty()) {
        r.ok = false;
        r.text = "refused: " + num(static_cast<long long>(r.warnings.size())) + " of " +
                 num(static_cast<long long>(checks.size())) + " not accepted, nothing sent";
        r.data["sent"] = false;
        return r;
    }
    // Without --strict the text is sent whole, refused stretches included. The warnings only
    // accompany the controller's own result, which is shown as rc.
    const int rc = s.controller().setParameters(text, cache);
    r.text = num(rc);
    r.data["sent"] = true;
    r.data["rc"] = rc;
    return r;
}

Reply cmdSetOne(Session& s, const Args& a) {
    int key = 0, value = 0;
    bool cache = true;
    // The order of these tests matters: the size comes first, so that a[0] and a[1] exist when
    // toInt reads them. cacheFlag then refuses a fourth word as well as a third that is no flag.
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
    // One plain number skips the catalogue and goes straight to getParameter, so this form works
    // before init. A failed read shows "false -1" and the reply still counts as successful, unlike
    // the form with names below.
    if (a.size() == 1 && toInt(a[0], key)) {
        int value = -1;
        const bool ok = s.controller().getParameter(key, value);
        Reply r = done(std::string(tf(ok)) + " " + num(value));
        // Stored as an array of one object, so "values" is an array in both forms of the command.
        r.data["values"] = {{{"id", static_cast<u32>(key)}, {"ok", ok}, {"value", value}}};
        return r;
    }
    SensorCatalogue catalogue;
    const bool haveCatalogue = lookUpCatalogue(s, catalogue);
    std::vector<u32> keys;
    for (const std::string& word : a.words) {
        u32 k = 0;
        // All words are resolved before the first value is read, so one unknown name fails the
        // whole command and no partial list is shown.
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
        // A control without a value is still listed, and the failure is given in words: two
        // controls may read "NAME=5 OTHER: no value".
        r.text += controlNames().label(k) + (ok ? "=" + valueText(control, value) : ": no value");
        nlohmann::json entry = {{"id", k}, {"name", control != nullptr ? control->strName : std::string()}, {"ok", ok}};
        // The value is left out of the entry when the read failed, so the placeholder -1 cannot be
        // mistaken for a real value.
        if (ok) entry["value"] = value;
        r.data["values"].push_back(entry);
        // One failed read marks the whole reply as failed, but the loop goes on and the other
        // values are still shown.
        r.ok = r.ok && ok;
    }
    return r;
}

Reply cmdList(Session& s, const Args& a) {
    const bool json = a.size() == 1 && a[0] == "--json";
    if (a.size() > 1 || (a.size() == 1 && !json)) return fail("expected [--json]");
    SensorCatalogue catalogue;
    // Calls the controller directly and not through lookUpCatalogue: here the catalogue is what
    // the user asked for, so the call is not hidden from the trace.
    if (!s.controller().getControls(catalogue)) return fail("no catalogue (the store is not built)");
    controlNames().update(catalogue);
    Reply r = done(num(static_cast<long long>(catalogue.vecControls.size())) + " controls, scheme " +
                   num(catalogue.nCurScheme));
    r.data["scheme"] = catalogue.nCurScheme;
    r.data["schemes"] = catalogue.nSchemeSum;
    r.data["controls"] = nlohmann::json::array();
    for (const SensorControl& control : catalogue.vecControls) {
        nlohmann::json object = controlJson(control);
        // An indent of -1 puts each object on one line. The replace handler substitutes bytes that
        // are not valid UTF-8, where the default handler would throw on a badly encoded name.
        if (json) r.lines.push_back(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        r.data["controls"].push_back(object);
    }
    // Only the printed lines depend on the option. The reply's data holds the control objects in
    // both cases.
    if (!json) r.lines = listLines(catalogue);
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
        // null marks a control with no current value, which keeps it apart from one whose value is
        // 0.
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
    // SensorCheck is given a variable and not a[0], because the reply shows the text as it stands
    // after the call.
    std::string request = a[0];
    int rc = s.controller().SensorCheck(request);
    return done(num(rc) + " " + request);
}

Reply cmdBeaway(Session& s, const Args&) {
    return getInt([&](int& v) { return s.controller().getBeaway(v); });
}

Reply cmdMirror(Session& s, const Args& a) {
    // Only setting needs the running channel. The table row therefore has needsRunning false, and
    // the test is made here so that "mirror" without an argument can still be answered before
    // init.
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
    // The cached value is unsigned and is shown as signed, so a stored 0xFFFFFFFF reads as -1,
    // like the value in the (key,value) lines of dump.
    return done(num(pos) + " " + num(static_cast<int32_t>(value)));
}

Reply cmdDump(Session& s, const Args& a) {
    ISensorController& ctl = s.controller();
    int scheme = ctl.getCurScheme();
    if (a.size() > 1 || (a.size() == 1 && !toInt(a[0], scheme))) return fail("expected [SCHEME]");
    // A negative number is caught before the cast, which would turn -1 into scheme 4294967295. It
    // gives the same "no scheme" reply as a number for which the controller returns null.
    const KeyVal* entries = scheme >= 0 ? ctl.getSchemeArray(static_cast<u32>(scheme)) : nullptr;
    if (entries == nullptr) return fail("no scheme " + num(scheme));
    // The one count getKeyValSum serves whichever scheme was asked for, so each scheme array must
    // hold at least that many entries for pairLines to read.
    Reply r = done("scheme " + num(scheme) + ": " + num(ctl.getKeyValSum()) + " entries");
    r.lines = pairLines(entries, ctl.getKeyValSum());
    return r;
}

Reply cmdFind(Session& s, const Args& a) {
    int key = 0;
    if (a.size() != 1 || !toInt(a[0], key)) return fail("expected KEY");
    keycmd row = {};
    int index = s.controller().findFromKeyCmdMap(s.controller().getKeyCmdMap(), static_cast<u32>(key), row);
    // A key that is not in the map is a valid answer and not an error. The row is not printed
    // then, since only a found index means it was filled in.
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

// ---- Schemes and restore ---------------------------------------------------------

Reply cmdScheme(Session& s, const Args& a) {
    // As for mirror, reading is allowed before init and only the switch to another scheme needs
    // the running channel.
    if (a.size() != 0 && !isRunning(s.controller())) return fail("the channel is not running (init first)");
    return setOrGet(
        a, [&](int v) { return s.controller().setParamScheme(v); },
        [&](int& v) { return s.controller().getParamScheme(v); });
}

Reply cmdMode(Session& s, const Args& a) {
    return setOrGet(
        a, [&](int v) { return s.controller().setParamMode(v); },
        [&](int& v) { return s.controller().getParamMode(v); });
}

// "[--json]": the one argument of the commands whose lines can be JSON objects.
bool jsonFlag(const Args& a, bool& json) {
    // json is set even when the result is false, so it counts only after a true return. No
    // argument gives true with json off, and any word other than --json, or a second word, gives
    // false.
    json = a.size() == 1 && a[0] == "--json";
    return a.size() == 0 || json;
}

std::string jsonText(const nlohmann::json& p_objValue) {
    // Same form as the lines of list --json: one line per value, with invalid UTF-8 replaced and
    // not thrown as an error.
    return p_objValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// "journal [--json]": one line per entry, or with --json one object per line;
// the reply's "entries" hold the objects either way.
Reply cmdJournal(Session& s, const Args& a) {
    bool json = false;
    if (!jsonFlag(a, json)) return fail("expected [--json]");
    std::vector<SensorSwitchEntry> entries;
    s.controller().getSwitchJournal(entries);
    // Labels are taken from the names last stored in controlNames(). Nothing is looked up here, so
    // the journal can be shown before init or after uinit, with whatever names are known by then.
    const KeyNamer name = [](u32 key) { return controlNames().label(key); };
    Reply r = done(num(static_cast<long long>(entries.size())) + " switch(es), oldest first (the latest " +
                   num(kSwitchJournalEntries) + " are kept)");
    r.data["entries"] = nlohmann::json::array();
    for (const SensorSwitchEntry& entry : entries) {
        nlohmann::json object = journalEntryJson(entry, name);
        if (json) r.lines.push_back(jsonText(object));
        r.data["entries"].push_back(object);
    }
    // The text lines are made from the whole list at once, not entry by entry, so they are built
    // after the loop that fills the data.
    if (!json) r.lines = journalTextLines(entries, name);
    return r;
}

// "why [--json]": the decision's lines, or with --json one object; the reply's
// "decision" holds it either way.
Reply cmdWhy(Session& s, const Args& a) {
    bool json = false;
    if (!jsonFlag(a, json)) return fail("expected [--json]");
    SensorSchemeDecision decision;
    s.controller().getSchemeDecision(decision);
    Reply r = done(decisionSummary(decision));
    // Built in both modes, because the reply's data carries the decision even when plain text
    // lines are printed.
    r.data["decision"] = decisionJson(decision);
    if (json)
        r.lines.push_back(jsonText(r.data["decision"]));
    else
        r.lines = decisionTextLines(decision);
    return r;
}

Reply cmdRestore(Session& s, const Args& a) {
    int key = 0;
    if (a.size() != 1 || !toInt(a[0], key)) return fail("expected KEY");
    return done(num(s.controller().restore(key)));
}

Reply cmdRestoreAe(Session& s, const Args&) { return done(tf(s.controller().restoreAeMode())); }

Reply cmdReload(Session& s, const Args&) { return done(tf(s.controller().resetToLastParameters())); }

// ---- Ranges, lens, exposure and lights -----------------------------------------

// "range CMD" as getSensorParamRange answers; "range NAME" the ISP's range,
// else the style's, saying which.
Reply cmdRange(Session& s, const Args& a) {
    int cmd = 0;
    if (a.size() != 1) return fail("expected CMD");
    int def = 0;
    std::string range;
    // A number asks the controller alone and prints its answer, even when that is false. Only a
    // name goes on to the style when the ISP has no range.
    if (toInt(a[0], cmd)) {
        bool ok = s.controller().getSensorParamRange(cmd, def, range);
        return done(std::string(tf(ok)) + " default " + num(def) + " range \"" + range + "\"");
    }
    SensorCatalogue catalogue;
    const bool haveCatalogue = lookUpCatalogue(s, catalogue);
    u32 key = 0;
    if (!resolveControl(a[0], haveCatalogue ? &catalogue : nullptr, key))
        return fail("no control named \"" + a[0] + "\" (list shows them)");
    const std::string label = controlNames().label(key);
    Reply r;
    // The ISP's answer wins when there is one, so the style's limits are not shown even if the
    // catalogue holds them too.
    if (s.controller().getSensorParamRange(static_cast<int>(key), def, range)) {
        r.text = label + " isp: default " + num(def) + " range \"" + range + "\"";
        std::vector<int> items;
        std::istringstream in(range);
        // Reads numbers separated by white space and stops at the first thing that is not one: "0
        // 50 100" gives three items, while "0 1 x 2" gives only 0 and 1. The text of the reply
        // keeps the complete range string.
        for (int item = 0; in >> item;) items.push_back(item);
        r.data["range"] = {{"source", "isp"}, {"default", def}, {"items", items}};
        return r;
    }
    const SensorControl* control = haveCatalogue ? findControl(catalogue, key) : nullptr;
    // A control with both a numeric range and a menu is shown by its range, since this test comes
    // first.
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
        // A null source tells a JSON reader that nothing was found. The command still succeeds,
        // because having no range is an answer.
        r.data["range"] = {{"source", nullptr}};
    }
    return r;
}

// The method is a template argument and not a parameter, so each instance has the plain (Session&,
// const Args&) signature that Command::run can point to. That allows one row per method with no
// wrapper of its own. Extra words on the line are ignored.
template <bool (ISensorController::*Op)()>
Reply cmdAction(Session& s, const Args&) {
    return done(tf((s.controller().*Op)()));
}

template <bool (ISensorController::*Get)(int&)>
Reply cmdGetter(Session& s, const Args&) {
    return getInt([&](int& v) { return (s.controller().*Get)(v); });
}

template <bool (ISensorController::*Set)(int)>
Reply cmdSetter(Session& s, const Args& a) {
    int v = 0;
    if (a.size() != 1 || !toInt(a[0], v)) return fail("expected one number");
    return done(tf((s.controller().*Set)(v)));
}

// "cmd [N]": setter with N, getter without; the setter needs a running channel.
template <bool (ISensorController::*Set)(int), bool (ISensorController::*Get)(int&), bool SetNeedsRunning>
Reply cmdSetGet(Session& s, const Args& a) {
    // With SetNeedsRunning true, "ir 1" is refused before init while "ir" alone is answered. With
    // false, as for focus, both calls go to the controller at any time.
    if (SetNeedsRunning && a.size() != 0 && !isRunning(s.controller()))
        return fail("the channel is not running (init first)");
    return setOrGet(
        a, [&](int v) { return (s.controller().*Set)(v); }, [&](int& v) { return (s.controller().*Get)(v); });
}

Reply cmdVersion(Session& s, const Args&) {
    std::string text;
    bool ok = s.controller().getCameraVerInf(text);
    return done(std::string(tf(ok)) + " \"" + text + "\"");
}

Reply cmdZoom(Session& s, const Args& a) {
    if (a.size() == 0) {
        int position = -1, ratio = -1;
        // Both numbers start at -1 and come from one call, so position and ratio belong to the
        // same reading.
        bool ok = s.controller().getZoomValue(position, ratio);
        return done(std::string(tf(ok)) + " position " + num(position) + " ratio " + num(ratio));
    }
    int position = 0;
    if (a.size() != 1 || !toInt(a[0], position)) return fail("expected POSITION");
    return done(tf(s.controller().setZoomValue(position)));
}

Reply cmdAfStat(Session& s, const Args&) {
    u32 statistic = 0;
    bool ok = s.controller().getAFStatistic(statistic);
    return done(std::string(tf(ok)) + " " + num(statistic));
}

Reply cmdExecStatus(Session& s, const Args& a) {
    int cmd = 0;
    if (a.size() != 1 || !toInt(a[0], cmd)) return fail("expected CMD");
    return getInt([&](int& v) { return s.controller().getCmdExecStatus(cmd, v); });
}

// ---- UI description files ------------------------------------------------------

// Collects the elements whose "id" is the wanted one, in document order.
void collectById(TiXmlElement* element, int id, std::vector<TiXmlElement*>& found) {
    // Walks the siblings in a loop and goes into recursion only for children, so the depth of the
    // calls follows the nesting and not the number of elements. A null start, as with an empty
    // document, finds nothing.
    for (; element != nullptr; element = element->NextSiblingElement()) {
        const char* text = element->Attribute("id");
        int value = 0;
        // A matching element is not searched further, because printing it includes all its
        // children. An element with the same id nested inside it therefore shows up once, as part
        // of the outer one.
        if (text != nullptr && toInt(text, value) && value == id)
            found.push_back(element);
        else
            collectById(element->FirstChildElement(), id, found);
    }
}

Reply cmdStyle(Session& s, const Args& a) {
    int id = 0;
    if (a.size() > 1 || (a.size() == 1 && !toInt(a[0], id))) return fail("expected [ID]");
    std::string style = s.controller().getUIStyleFile();
    // The complete style is shown without being parsed, so a style that is not well-formed XML can
    // still be looked at this way.
    if (a.size() == 0) {
        Reply r = done(num(static_cast<long long>(style.size())) + " bytes");
        r.lines = textLines(style);
        return r;
    }
    TiXmlDocument doc;
    doc.Parse(style.c_str());
    if (doc.Error()) return fail("the style does not parse: " + std::string(doc.ErrorDesc()));
    std::vector<TiXmlElement*> found;
    // The pointers in found belong to doc and are valid only while it lives, so the printing below
    // has to stay in this function.
    collectById(doc.RootElement(), id, found);
    Reply r = done(num(static_cast<long long>(found.size())) + " element(s) with id " + num(id));
    for (TiXmlElement* element : found) {
        // A new printer for each element, since the printer gathers its text. A shared one would
        // repeat the earlier elements in the lines of each later one.
        TiXmlPrinter printer;
        printer.SetIndent("  ");
        element->Accept(&printer);
        for (const std::string& line : textLines(printer.Str())) r.lines.push_back(line);
    }
    return r;
}

// One function for both text getters, chosen by the template argument. Empty text is not treated
// as a failure: it is answered with "0 bytes" and no lines.
template <std::string (ISensorController::*Get)(int)>
Reply cmdUiFile(Session& s, const Args& a) {
    int language = 0;
    if (a.size() != 1 || !toInt(a[0], language)) return fail("expected LANGUAGE");
    std::string text = (s.controller().*Get)(language);
    Reply r = done(num(static_cast<long long>(text.size())) + " bytes");
    r.lines = textLines(text);
    return r;
}

// ---- Simulation ------------------------------------------------------------------

Reply cmdClock(Session&, const Args& a) {
    if (a.size() == 1 && a[0] == "off") {
        host::clockClear();
        return done("local time");
    }
    int h = 0, m = 0, sec = 0;
    // Takes a character left over after the time. "12:30:15x" then converts four items where three
    // are wanted, and is refused.
    char extra = 0;
    // The form with seconds is tried first. For "12:30" it converts only two items, so the comma
    // expression sets sec back to 0 and the short form is tried, which gives 12:30:00.
    if (a.size() != 1 || (sscanf(a[0].c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra) != 3 &&
                          (sec = 0, sscanf(a[0].c_str(), "%d:%d%c", &h, &m, &extra) != 2)))
        return fail("expected HH:MM[:SS] or off");
    // The formats accept numbers of any size or sign, so "24:00" gets as far as this test. It also
    // bounds the text printed below to eight characters.
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return fail("no such time of day");
    host::clockSet(h, m, sec);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, sec);
    return done(text);
}

Reply cmdDayNight(Session& s, const Args& a) {
    int state = 0;
    if (a.size() != 1 || !toInt(a[0], state)) return fail("expected STATE");
    host::ispSetDNState(s.ispChannel(), state);
    return done("state " + num(state));
}

Reply cmdWaits(Session&, const Args& a) {
    double scale = 0;
    if (a.size() == 0) return done(std::to_string(host::waitScale()));
    if (a.size() != 1 || !toDouble(a[0], scale) || scale < 0) return fail("expected a scale >= 0");
    host::setWaitScale(scale);
    // Reads the scale back, so the reply shows the value in force and not the word that was typed.
    return done(std::to_string(host::waitScale()));
}

// "any" or -1 for every option.
bool toOption(const std::string& text, int& option) {
    if (text != "any") return toInt(text, option);
    option = -1;
    return true;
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

Reply cmdIsp(Session& s, const Args& a) {
    int cmd = 0, value = 0;
    if (a.size() < 1 || a.size() > 2 || !toInt(a[0], cmd)) return fail("expected CMD [VALUE]");
    // Setting does not end the command. It goes on to read the record, so the reply shows what is
    // stored after the change.
    if (a.size() == 2) {
        if (!toInt(a[1], value)) return fail("expected CMD [VALUE]");
        host::ispSetValue(s.ispChannel(), static_cast<uint32_t>(cmd), value);
    }
    std::string words;
    for (int32_t w : host::ispRecord(s.ispChannel(), static_cast<uint32_t>(cmd))) words += " " + num(w);
    // Tells a command that was never given a value from one whose value is 0. Both are answers, so
    // neither is a failure.
    if (!host::ispHasValue(s.ispChannel(), static_cast<uint32_t>(cmd))) return done("never set");
    return done("value" + words);
}

Reply cmdStreams(Session&, const Args& a) {
    std::vector<host::StreamInfo> streams;
    for (const std::string& word : a.words) {
        host::StreamInfo info{};
        char extra = 0;
        // The trailing %c refuses text after the height: "25/1/1080" converts three items and is
        // accepted, "25/1/1080p" converts four and is not.
        if (sscanf(word.c_str(), "%d/%d/%d%c", &info.frameRate, &info.encoderType, &info.height, &extra) != 3)
            return fail("expected FPS/ENCODER/HEIGHT ...");
        streams.push_back(info);
    }
    // Reached only when each word has been read, so one bad word leaves the earlier streams in
    // place. With no words the list is empty, which removes them all.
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
    // The path is the whole rest of the line, so it may contain blanks. The same text is used when
    // the load fails.
    if (a.rest.empty()) return fail("expected FILE");
    return host::loadSensorModel(a.rest) ? done("loaded") : fail("cannot load " + a.rest);
}

Reply cmdCheckAnswer(Session& s, const Args& a) {
    int answer = 0;
    if (a.size() != 1 || !toInt(a[0], answer)) return fail("expected ANSWER");
    host::ispSetSensorCheckAnswer(s.ispChannel(), answer);
    return done(num(answer));
}

Reply cmdVersionText(Session& s, const Args& a) {
    // The text may contain blanks, and a command without an argument sets an empty text.
    host::ispSetVersionText(s.ispChannel(), a.rest);
    return done("\"" + a.rest + "\"");
}

// A device path of a file fault; the word "" stands for every path.
std::string faultPath(const std::string& p_strWord) { return p_strWord == "\"\"" ? std::string() : p_strWord; }

Reply cmdFileFail(Session&, const Args& a) {
    if (a.size() != 1) return fail("expected DEVICE-PATH");
    // The two quote characters stand for an empty path because execute drops no quotes and cannot
    // deliver an empty word. The reply repeats the word as typed.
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
    // The trailing underscore keeps the variable from hiding the function fail, which the next
    // line calls.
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
    // The file holds two lines, the level and then the abort switch, so "debug 3 1" writes
    // "3\n1\n". When ABORT is left out its line is still written, with 0.
    std::string text = num(level) + "\n" + num(abortSwitch) + "\n";
    if (!devicetree::writeDeviceText(kDebugSignFile, text)) return fail("cannot write " + std::string(kDebugSignFile));
    return done("level " + num(level) + " abort " + num(abortSwitch));
}

Reply cmdTrace(Session& s, const Args& a) {
    bool on = false;
    const bool full = a.size() == 1 && a[0] == "full";
    // For the word "full" toFlag is not called and on stays false, which is why bOn below is set
    // from either of the two.
    if (a.size() != 1 || (!full && !toFlag(a[0], on))) return fail("expected on, off or full");
    // Starts from the settings in force, so anything in them other than the two members set here
    // is kept.
    TraceSettings settings = traceSettings();
    settings.bOn = on || full;
    settings.bFull = full;
    setTrace(settings);
    // The wish for names only grows: "trace off" does not take it back if something already asked
    // for names, since others may still show them.
    s.setNamesWanted(settings.bOn || s.namesWanted());
    // If the channel already runs, the names are fetched now. Otherwise this changes nothing, and
    // execute fetches them after a later init.
    if (settings.bOn) s.refreshNames();
    return done(full ? "on (full)" : on ? "on" : "off");
}

Reply cmdCalls(Session&, const Args& a) {
    // Without an argument the option stays -1, the same value that toOption gives for "any", so
    // the calls of each option are listed.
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
    // BYTES limits only the dump. 0 is allowed and a negative number is refused, because it would
    // become a huge size_t in the cast below.
    if (a.size() < 1 || a.size() > 2 || (a.size() == 2 && (!toInt(a[1], max) || max < 0)))
        return fail("expected DEVICE-PATH [BYTES]");
    std::vector<uint8_t> bytes;
    if (!devicetree::readDeviceBytes(a[0], bytes)) return fail("cannot read " + a[0]);
    // Reports the size of the whole file, which can be more than the bytes shown: a file of 5000
    // bytes gives "5000 bytes" but by default a dump limited to 4096.
    Reply r = done(num(static_cast<long long>(bytes.size())) + " bytes");
    r.lines = devicetree::hexLines(bytes, static_cast<size_t>(max));
    return r;
}

Reply cmdRecords(Session&, const Args& a) {
    if (a.size() != 1) return fail("expected DEVICE-PATH");
    std::vector<uint8_t> bytes;
    if (!devicetree::readDeviceBytes(a[0], bytes)) return fail("cannot read " + a[0]);
    // The scheme file layout: little-endian (u32 key, s32 value) records.
    std::vector<KeyVal> records(bytes.size() / sizeof(KeyVal));
    // The number of records is rounded down, so the bytes of an incomplete last record are never
    // read. With 8-byte records, 20 bytes give two records and the reply adds "and a partial one".
    for (size_t i = 0; i < records.size(); ++i) {
        const uint8_t* p = &bytes[i * sizeof(KeyVal)];
        // Putting the key together byte by byte gives the same result on any host, whatever its
        // byte order or alignment. Each byte is widened to u32 first, because shifting a promoted
        // int by 24 could reach its sign bit. The bytes 34, 0, 0, 0 give key 34.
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

Reply cmdWaitScheme(Session& s, const Args& a) {
    int scheme = 0, ms = kDefaultWaitMs;
    if (a.size() < 1 || a.size() > 2 || !toInt(a[0], scheme) || (a.size() == 2 && (!toInt(a[1], ms) || ms < 0)))
        return fail("expected SCHEME [MS]");
    // The steady clock is not moved by changes to the system time. The limit is real time too,
    // since it does not pass through the host's wait scale or simulated clock.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The scheme is tested before the time, so a scheme that is already current is reported at
    // once, even with a limit of 0 ms.
    while (s.controller().getCurScheme() != scheme) {
        // Running out of time and a stop request both give a normal reply that starts with "false"
        // and names the current scheme, so a script has to read the text to tell the outcome.
        if (s.stopRequested() || std::chrono::steady_clock::now() >= until)
            return done("false scheme " + num(s.controller().getCurScheme()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done("true scheme " + num(scheme));
}

Reply cmdSleep(Session& s, const Args& a) {
    int ms = 0;
    if (a.size() != 1 || !toInt(a[0], ms) || ms < 0) return fail("expected MS");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeps in short pieces and looks at the stop flag between them, so a long sleep can be
    // broken off after about 5 ms.
    while (!s.stopRequested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
    std::string error;
    // On failure the reason is in error and becomes the reply. Nothing but the name and the
    // picture's fixed size is reported on success.
    if (!host::writePicturePng(s.ispChannel(), a.rest, error)) return fail(error);
    return done(a.rest + " (" + num(host::kPictureWidth) + "x" + num(host::kPictureHeight) + " PNG)");
}

Reply cmdHelp(Session&, const Args&) {
    Reply r = done("commands");
    r.lines = textLines(commandHelp());
    return r;
}

Reply cmdQuit(Session& s, const Args&) {
    // Only records the request. The channel is not stopped here, and the reply is still returned
    // in the usual way.
    s.requestQuit();
    return done("bye");
}

// ---- The table -------------------------------------------------------------------

struct Command {
    // Rows with null belong to the last section named above them, so moving a row can change the
    // heading it is listed under.
    const char* section;  // non-null starts a help section
    const char* name;
    // Has to be an empty string and not null for a command without arguments, because commandHelp
    // reads its first character.
    const char* args;
    const char* help;
    // A plain function pointer, which is why the shared commands are templates over a controller
    // method and not lambdas with captures.
    Reply (*run)(Session&, const Args&);
    bool needsRunning;  // refused until init has built the channel
};

using C = ISensorController;

// The order of the rows is the order of the help text and of commandNames, and the first row with
// a matching name is the one that runs. Rows such as mirror, scheme and ir have needsRunning false
// although their setters need the channel: those functions make the test themselves, so that the
// getter stays usable.
const Command kCommands[] = {
    {"Start-up", "init", "[DETAIL]",
     "start the channel from the device's module configuration (DETAIL replaces its detail text)", cmdInit, false},
    {nullptr, "uinit", "", "stop the channel and release what init built", cmdUinit, false},
    {nullptr, "reset", "", "factory reset (resetParameters)", cmdReset, false},
    {nullptr, "status", "", "state of the controller: flags, schemes, modes, display flags", cmdStatus, false},
    {"Parameters", "set", "[--strict] TEXT|NAME=VALUE... [0|1]",
     "setParameters(\"(k,v)...\" or named controls, cache; default 1); warns of refused pairs (--strict: sends none)",
     cmdSet, true},
    {nullptr, "set1", "KEY VALUE [0|1]", "setParameter(key, value, cache; default 1)", cmdSetOne, true},
    {nullptr, "set-forced", "KEY VALUE", "setParameterForced: send even when in force, then record", cmdSetForced,
     true},
    {nullptr, "get", "KEY|NAME ...", "getParameter, of one key or of named controls", cmdGet, false},
    {nullptr, "list", "[--json]", "the controls: id, name, type, range or menu, default, current value (getControls)",
     cmdList, true},
    {nullptr, "show", "", "every current value with its name", cmdShow, true},
    {nullptr, "gets", "(ID,ID,...)", "getParameters", cmdGets, false},
    {nullptr, "parse", "(ID,ID,...)", "parseSensorParameter", cmdParse, false},
    {nullptr, "all", "", "getAllParameters: the whole current scheme, corrected", cmdAll, true},
    {nullptr, "check", "(A,B,C)", "SensorCheck", cmdCheck, false},
    {nullptr, "beaway", "", "getBeaway", cmdBeaway, false},
    {nullptr, "mirror", "[MODE]", "setMirrorMode (saves the scheme) / getMirrorValue", cmdMirror, false},
    {nullptr, "dnmode", "MODE", "setDNMode", cmdDnMode, true},
    {nullptr, "flush", "", "save the current scheme to its file", cmdFlush, true},
    {nullptr, "param-check", "", "paramCheck: the current scheme's schedule (0, 505, 506, 507)", cmdParamCheck, true},
    {nullptr, "cache", "SCHEME KEY", "getKeyValFromCache: position and value", cmdCache, true},
    {nullptr, "dump", "[SCHEME]", "the values of a scheme (default: the current one)", cmdDump, true},
    {nullptr, "find", "KEY", "findFromKeyCmdMap: row, ISP command, names", cmdFind, true},
    {nullptr, "judge", "", "judgeCurScheme: the scheme the time windows select now", cmdJudge, true},
    {nullptr, "dnstate", "", "getDNState: the ISP's day/night state", cmdDnState, false},
    {"Schemes and restore", "scheme", "[N]", "setParamScheme / getParamScheme", cmdScheme, false},
    {nullptr, "mode", "[N]", "setParamMode / getParamMode (1 automatic switching, 0 none)", cmdMode, false},
    {nullptr, "restore", "KEY", "restore: send the recorded value again", cmdRestore, true},
    {nullptr, "restore-ae", "", "restoreAeMode", cmdRestoreAe, true},
    {nullptr, "reload", "", "resetToLastParameters: back to the saved scheme file", cmdReload, true},
    {nullptr, "journal", "[--json]",
     "the latest scheme switches: when, from and to, cause and inputs, keys sent, result", cmdJournal, false},
    {nullptr, "why", "[--json]", "what the sensor thread would decide now, and from what (switches nothing)", cmdWhy,
     false},
    {"Ranges, lens, exposure and lights", "range", "CMD|NAME",
     "getSensorParamRange; for a name the style's range when the ISP has none", cmdRange, false},
    {nullptr, "focus-far", "", "focusFar", cmdAction<&C::focusFar>, false},
    {nullptr, "focus-near", "", "focusNear", cmdAction<&C::focusNear>, false},
    {nullptr, "iris-up", "", "irisUp", cmdAction<&C::irisUp>, false},
    {nullptr, "iris-down", "", "irisDown", cmdAction<&C::irisDown>, false},
    {nullptr, "zoom-in", "", "zoomIn", cmdAction<&C::zoomIn>, false},
    {nullptr, "zoom-out", "", "zoomOut", cmdAction<&C::zoomOut>, false},
    {nullptr, "version", "", "getCameraVerInf", cmdVersion, false},
    {nullptr, "zoom", "[POSITION]", "setZoomValue / getZoomValue (position and ratio)", cmdZoom, false},
    {nullptr, "ptz", "STATE", "setPTZRunState", cmdSetter<&C::setPTZRunState>, false},
    {nullptr, "focus", "[POSITION]", "setFocusValue / getFocusValue",
     cmdSetGet<&C::setFocusValue, &C::getFocusValue, false>, false},
    {nullptr, "focus-mode", "[MODE]", "setFocusMode / getFocusMode",
     cmdSetGet<&C::setFocusMode, &C::getFocusMode, false>, false},
    {nullptr, "af-stat", "", "getAFStatistic", cmdAfStat, false},
    {nullptr, "wdr", "", "getWDR: the ISP's WDR mode", cmdGetter<&C::getWDR>, false},
    {nullptr, "exec-status", "CMD", "getCmdExecStatus", cmdExecStatus, false},
    {nullptr, "ir", "[SWITCH]", "setIRSwitch / getIRSwitch", cmdSetGet<&C::setIRSwitch, &C::getIRSwitch, true>, false},
    {nullptr, "white", "[SWITCH]", "setWhiteSwitch / getWhiteSwitch",
     cmdSetGet<&C::setWhiteSwitch, &C::getWhiteSwitch, true>, false},
    {nullptr, "white-mode", "[MODE]", "setWhiteMode / getWhiteMode",
     cmdSetGet<&C::setWhiteMode, &C::getWhiteMode, true>, false},
    {nullptr, "iris", "[POSITION]", "setIrisValue / getIrisValue", cmdSetGet<&C::setIrisValue, &C::getIrisValue, false>,
     false},
    {nullptr, "shutter", "[INDEX]", "setShutterValue / getShutterValue",
     cmdSetGet<&C::setShutterValue, &C::getShutterValue, true>, false},
    {nullptr, "shutter-up", "", "shutterUp", cmdAction<&C::shutterUp>, true},
    {nullptr, "shutter-down", "", "shutterDown", cmdAction<&C::shutterDown>, true},
    {"UI description files", "style", "[ID]", "getUIStyleFile: the trimmed style, or only its elements with id ID",
     cmdStyle, false},
    {nullptr, "common", "LANGUAGE", "getUICommonFile", cmdUiFile<&C::getUICommonFile>, false},
    {nullptr, "language", "LANGUAGE", "getUILanguageFile", cmdUiFile<&C::getUILanguageFile>, false},
    {"Controller", "channel", "[N]", "setChannelID (before init)", cmdChannel, false},
    {nullptr, "sensor-type", "", "getSensorType: the module id", cmdSensorType, false},
    {nullptr, "wdr-flag", "[0|1]", "setShowWDRFalg / getShowWDRFalg", cmdWdrFlag, false},
    {nullptr, "beaway-flag", "[0|1]", "setShowBeawayFalg / getShowBeawayFalg", cmdBeawayFlag, false},
    {nullptr, "zf-lock", "[0|1]", "the zoom/focus lock (setSensorZoomFocusParam)", cmdZoomFocusLock, false},
    {nullptr, "gate", "CMD OPTION VALUE", "doIaCmd: one command through the gate; result and value",
     cmdGate<&C::doIaCmd>, false},
    {nullptr, "gate-user", "CMD OPTION VALUE", "doIaCmd_User: ignored while busy or starting",
     cmdGate<&C::doIaCmd_User>, false},
    {nullptr, "notify", "KEY VALUE", "notifyToVideo", cmdNotify, false},
    {nullptr, "debug-msg", "", "printDebugMsg", cmdDebugMsg, false},
    {"Simulation", "clock", "HH:MM[:SS]|off", "set the device clock, or back to local time", cmdClock, false},
    {nullptr, "daynight", "STATE", "the ISP's day/night state (0 day)", cmdDayNight, false},
    {nullptr, "waits", "[SCALE]", "scale of every wait (0: none, 1: real time)", cmdWaits, false},
    {nullptr, "fail", "CMD OPTION|any RC", "ISP calls of CMD with OPTION return RC (0 removes)", cmdFail, false},
    {nullptr, "fail-clear", "", "remove every injected ISP failure", cmdFailClear, false},
    {nullptr, "isp", "CMD [VALUE]", "the simulated ISP's value of CMD (set it with VALUE)", cmdIsp, false},
    {nullptr, "streams", "[FPS/ENC/HEIGHT ...]", "the video streams (none: no streams)", cmdStreams, false},
    {nullptr, "refuse", "KEY RC", "video notifications of KEY return RC (-1 any key, RC 0 removes)", cmdRefuse, false},
    {nullptr, "model", "FILE", "load a sensor model (host or device path)", cmdModel, false},
    {nullptr, "check-answer", "N", "the ISP's answer to a sensor check", cmdCheckAnswer, false},
    {nullptr, "version-text", "TEXT", "the ISP's camera version text", cmdVersionText, false},
    {nullptr, "file-fail", "DEVICE-PATH", "opening the file fails (\"\" every file)", cmdFileFail, false},
    {nullptr, "disk-full", "0|1", "every write transfers nothing", cmdDiskFull, false},
    {nullptr, "flush-fail", "0|1", "flushing a saved file to storage fails", cmdFlushFail, false},
    {nullptr, "dirsync-fail", "DEVICE-DIR", "syncing the directory after a rename fails (\"\" every directory)",
     cmdDirSyncFail, false},
    {nullptr, "file-clear", "", "remove every file fault", cmdFileClear, false},
    {nullptr, "debug", "LEVEL [ABORT]|off", "write the debug switch file (or remove it)", cmdDebug, false},
    {"Observing", "trace", "on|off|full", "print each ISP call and video notification as it happens (full: every word)",
     cmdTrace, false},
    {nullptr, "calls", "[OPTION|any]", "the ISP calls recorded since clear-trace", cmdCalls, false},
    {nullptr, "notifications", "", "the video notifications recorded since clear-trace", cmdNotifications, false},
    {nullptr, "clear-trace", "", "forget the recorded calls and notifications", cmdClearTrace, false},
    {nullptr, "shell-log", "", "the shell commands the library ran", cmdShellLog, false},
    {nullptr, "files", "[DEVICE-DIR]", "files and sizes, without dot files (default: the scheme file directory)",
     cmdFiles, false},
    {nullptr, "hexdump", "DEVICE-PATH [BYTES]", "the bytes of a file", cmdHexdump, false},
    {nullptr, "records", "DEVICE-PATH", "a scheme file's records as (key,value) pairs", cmdRecords, false},
    {nullptr, "wait-scheme", "N [MS]", "wait until scheme N is current (default 5000 ms)", cmdWaitScheme, false},
    {nullptr, "sleep", "MS", "let the sensor thread run", cmdSleep, false},
    {nullptr, "echo", "TEXT", "print \"=> TEXT\"", cmdEcho, false},
    {nullptr, "snapshot", "FILE.png", "the simulated sensor's picture from the ISP's current values, as a PNG file",
     cmdSnapshot, false},
    {nullptr, "root", "", "the device root", cmdRoot, false},
    {nullptr, "help", "", "this list", cmdHelp, false},
    {nullptr, "quit", "", "uinit and leave", cmdQuit, false},
};

// Names must match exactly, with no abbreviations. The result points into the constant table, so
// it stays valid and the caller does not free it.
const Command* findCommand(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

// The stop flag is kept as a pointer, so it must outlive the session. It is volatile sig_atomic_t
// because that type may be written by a signal handler while a command waits, and const because
// the session only reads it.
Session::Session(ISensorController& p_objController, const VideoStreamModule& p_objVideo,
                 const volatile sig_atomic_t* p_pStopRequested)
    : m_objController(p_objController),
      m_objVideo(p_objVideo),
      m_pStopRequested(p_pStopRequested),
      m_bQuit(false),
      m_bNamesWanted(false) {}

// Camera numbers start at 1 and ISP channels at 0, so camera 1 is channel 0. It is worked out on
// each call, so the simulation commands follow a change made with "channel".
int Session::ispChannel() const { return m_objController.getCameraID() - 1; }

Reply Session::execute(const std::string& p_strLine) {
    std::string line = trim(p_strLine);
    size_t end = line.find_first_of(" \t");
    // When the line has no blank, end is npos and the name is the whole line. An empty line gives
    // an empty name, which no row matches, so it is answered as an unknown command.
    std::string name = line.substr(0, end);
    Args args;
    // The test is needed because substr would throw for a start of npos. For a command without
    // arguments, rest and words both stay empty.
    if (end != std::string::npos) args.rest = trim(line.substr(end));
    std::istringstream words(args.rest);
    std::string word;
    while (words >> word) args.words.push_back(word);

    const Command* command = findCommand(name);
    if (command == nullptr) return fail("unknown command \"" + name + "\" (help lists them)");
    // Tested on each call and before the command sees its arguments, so on a stopped channel this
    // message comes ahead of any complaint about wrong arguments.
    if (command->needsRunning && !isRunning(m_objController)) return fail("the channel is not running (init first)");
    Reply reply = command->run(*this, args);
    // A start brings the style whose names the trace and the prompt show.
    if (m_bNamesWanted && reply.ok && (name == "init" || name == "reset")) refreshNames();
    return reply;
}

void Session::refreshNames() {
    SensorCatalogue catalogue;
    // The catalogue itself is dropped. What counts is that the look-up updates controlNames().
    // While the channel is not running nothing is read and the earlier names stay.
    lookUpCatalogue(*this, catalogue);
}

std::vector<std::string> commandNames() {
    std::vector<std::string> names;
    for (const Command& c : kCommands) names.push_back(c.name);
    return names;
}

std::string commandHelp() {
    std::string text;
    for (const Command& c : kCommands) {
        // A blank line goes before each section except the first, where text is still empty.
        if (c.section != nullptr) text += std::string(text.empty() ? "" : "\n") + c.section + ":\n";
        std::string head = std::string("  ") + c.name + (c.args[0] != '\0' ? " " : "") + c.args;
        // Lines the help texts up in column 34: "  uinit" has 7 characters and is padded with 27
        // blanks. A head of 34 or more characters is not cut but gets two blanks, so its help text
        // starts further right.
        if (head.size() < 34)
            head.resize(34, ' ');
        else
            head += "  ";
        text += head + c.help + (c.needsRunning ? " [after init]" : "") + "\n";
    }
    return text;
}

}  // namespace sensorctl
