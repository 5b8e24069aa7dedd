// The operations behind the workbench's API.
#include "Workbench.h"

#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <nlohmann/json.hpp>

#include "HostControls.h"
#include "ISensorController.h"
#include "JsonRequest.h"
#include "SensorCatalogue.h"
#include "SensorJournal.h"
#include "SensorKeys.h"
#include "SwitchReport.h"
#include "ToolNames.h"
#include "ZTDeviceTime.h"

namespace workbench {

namespace {

using json = nlohmann::ordered_json;

const char* const kSchemeModeNames[] = {"fixed", "by time", "by day/night"};

std::string text(const json& p_objBody) { return p_objBody.dump(-1, ' ', false, json::error_handler_t::replace); }

Reply ok(const json& p_objBody) {
    Reply r;
    r.body = text(p_objBody);
    return r;
}

Reply error(int p_nStatus, const std::string& p_strMessage) {
    Reply r;
    r.status = p_nStatus;
    r.body = text(json{{"error", p_strMessage}});
    return r;
}

std::string pairText(const std::vector<std::pair<uint32_t, int32_t>>& p_vecPairs) {
    std::string out;
    for (const auto& p : p_vecPairs) out += "(" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
    return out;
}

std::string controlName(const SensorControl& p_stControl) {
    std::string name = std::to_string(p_stControl.nKey);
    if (!p_stControl.strName.empty()) {
        name += " (" + p_stControl.strName + ")";
    } else if (!p_stControl.strKeyName.empty()) {
        name += " (" + p_stControl.strKeyName + ")";
    }
    return name;
}

std::string hhmm(int p_nHour, int p_nMinute) {
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%02d:%02d", p_nHour, p_nMinute);
    return buffer;
}

std::string dateText(int p_nYear, int p_nMonth, int p_nDay) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p_nYear, p_nMonth, p_nDay);
    return buffer;
}

// What paramCheck's result says of a window; "" for none of its codes.
std::string windowProblem(int p_nCheck) {
    switch (p_nCheck) {
        case 505:
            return "starts after 24:00";
        case 506:
            return "ends after 24:00";
        case 507:
            return "covers no time: its start must be before its end";
    }
    return "";
}

// What a refusal of a window adds: how to have a window over midnight, as
// outside every window scheme 0 applies ("" for a window that is not one).
std::string overnightFix(int p_nCheck, const std::string& p_strStart, const std::string& p_strEnd) {
    if (p_nCheck != 507 || p_strStart == p_strEnd) return "";
    return "; outside every window scheme 0 applies, and a window does not run past midnight: split it (" + p_strStart +
           "-24:00 and 00:00-" + p_strEnd + " in two schemes), or leave that time to scheme 0";
}

// The time of day of a minute of the day (0..1439) as the time rule holds it (hour x 100 + minute).
uint32_t clockOfMinute(int p_nMinute) { return static_cast<uint32_t>(p_nMinute / 60 * 100 + p_nMinute % 60); }

std::string minuteText(int p_nMinute) { return hhmm(p_nMinute / 60, p_nMinute % 60); }

// Why each scheme's window never chooses it, as the sensor thread's time rule
// visits the windows (the first that covers the clock wins; a window covers
// start <= t < end): "" for a window that applies at some minute of the day.
std::vector<std::string> windowWarnings(const std::vector<std::pair<uint32_t, uint32_t>>& p_vecWindows) {
    std::vector<std::string> warnings(p_vecWindows.size());
    std::vector<bool> applies(p_vecWindows.size(), false);
    for (uint32_t hour = 0; hour < 24; ++hour) {
        for (uint32_t minute = 0; minute < 60; ++minute) {
            const uint32_t t = hour * 100 + minute;
            for (size_t s = 0; s < p_vecWindows.size(); ++s) {
                if (p_vecWindows[s].first <= t && t < p_vecWindows[s].second) {
                    applies[s] = true;
                    break;
                }
            }
        }
    }
    for (size_t s = 0; s < p_vecWindows.size(); ++s) {
        if (applies[s]) continue;
        if (p_vecWindows[s].first >= p_vecWindows[s].second) {
            warnings[s] = "never applies: the window covers no time (its start is not before its end)";
            continue;
        }
        std::vector<size_t> earlier;
        for (size_t r = 0; r < s; ++r) {
            if (p_vecWindows[r].first < p_vecWindows[s].second && p_vecWindows[s].first < p_vecWindows[r].second)
                earlier.push_back(r);
        }
        std::string names;
        for (size_t i = 0; i < earlier.size(); ++i)
            names += (i == 0 ? "" : (i + 1 == earlier.size() ? " and " : ", ")) + std::to_string(earlier[i]);
        if (earlier.empty()) {
            warnings[s] = "never applies: the window holds no minute of the day";
        } else {
            warnings[s] =
                earlier.size() == 1
                    ? "never applies: the window of scheme " + names + ", which comes first, covers all of it"
                    : "never applies: the windows of schemes " + names + ", which come first, cover all of it";
        }
    }
    return warnings;
}

json schemeValueJson(const SensorSchemeValue& p_stValue) {
    return p_stValue.bHeld ? json(p_stValue.nValue) : json(nullptr);
}

json controlJson(size_t p_nIndex, const SensorControl& c) {
    json menu = json::array();
    for (const SensorMenuItem& m : c.vecMenu) menu.push_back({{"value", m.nIndex}, {"name", m.strName}});
    json schemes = json::array();
    for (const SensorSchemeValue& v : c.vecSchemes) schemes.push_back(schemeValueJson(v));
    json control = {
        {"index", p_nIndex},
        {"id", c.nKey},
        {"keyName", c.strKeyName},
        {"inStyle", c.bInStyle},
        {"name", c.strName},
        {"type", c.strType},
        {"min", c.bHasRange ? json(c.nMin) : json(nullptr)},
        {"max", c.bHasRange ? json(c.nMax) : json(nullptr)},
        {"step", c.nStep},
        {"menu", menu},
        {"factory", c.nFactory},
        {"current", schemeValueJson(c.stCurrent)},
        {"schemes", schemes},
        {"ispRange", c.bHasIspRange ? json{{"default", c.nIspDefault}, {"items", c.vecIspItems}} : json(nullptr)},
        {"target", sensorTargetName(c.eTarget)},
    };
    return control;
}

// The trimmed style's tabs, each with the indices of its controls in the
// catalogue: the k-th element with an id and a value is the k-th control of that key.
json tabsJson(const std::string& p_strStyle, const SensorCatalogue& p_stCatalogue) {
    json tabs = json::array();
    TiXmlDocument doc;
    doc.Parse(p_strStyle.c_str());
    const TiXmlElement* root = doc.RootElement();
    std::map<uint32_t, size_t> seen;  // key -> elements met so far
    std::vector<bool> placed(p_stCatalogue.vecControls.size(), false);
    for (const TiXmlElement* tab = root ? root->FirstChildElement("tab") : nullptr; tab != nullptr;
         tab = tab->NextSiblingElement("tab")) {
        json indices = json::array();
        for (const TiXmlElement* item = tab->FirstChildElement(); item != nullptr; item = item->NextSiblingElement()) {
            const char* id = item->Attribute("id");
            if (id == nullptr || item->Attribute("value") == nullptr) continue;
            uint32_t key = static_cast<uint32_t>(strtoul(id, nullptr, 10));
            size_t k = seen[key]++;
            for (size_t i = 0; i < p_stCatalogue.vecControls.size(); ++i) {
                if (p_stCatalogue.vecControls[i].nKey != key) continue;
                if (k-- == 0) {
                    indices.push_back(i);
                    placed[i] = true;
                    break;
                }
            }
        }
        const char* key = tab->Attribute("key");
        const char* name = tab->Attribute("name");
        if (!indices.empty())
            tabs.push_back({{"key", key ? key : ""}, {"name", name ? name : (key ? key : "")}, {"controls", indices}});
    }
    // Keys of the factory list that no tab shows.
    json rest = json::array();
    for (size_t i = 0; i < placed.size(); ++i)
        if (!placed[i]) rest.push_back(i);
    if (!rest.empty()) tabs.push_back({{"key", "other"}, {"name", "Other keys"}, {"controls", rest}});
    return tabs;
}

// The ISP command a key's handler sends (0 for none), from one table built at first use.
uint32_t ispCommandOfKey(uint32_t p_nKey) {
    static const std::unordered_map<uint32_t, uint32_t> commands = [] {
        std::unordered_map<uint32_t, uint32_t> map;
        size_t count = 0;
        const toolnames::ListedKey* keys = toolnames::listedKeys(count);
        for (size_t i = 0; i < count; ++i) map.emplace(keys[i].nKey, keys[i].nCmd);
        return map;
    }();
    auto found = commands.find(p_nKey);
    return found == commands.end() ? 0 : found->second;
}

void appendValue(std::string& p_strOut, const SensorSchemeValue& p_stValue) {
    p_strOut += p_stValue.bHeld ? std::to_string(p_stValue.nValue) : std::string("null");
}

}  // namespace

// GET /api/values from a snapshot, outside the workbench's mutex: each key
// once, in catalogue order, with its value shown (the unsaved one where there
// is one, else the record), its record, the unsaved keys, and the keys whose
// value at the ISP is neither (in force but not recorded) with that value.
Reply valuesReply(const ValuesSnapshot& p_stSnapshot, int p_nIspChannel) {
    std::string values, saved, differs;
    values.reserve(p_stSnapshot.vecKeys.size() * 12);
    saved.reserve(p_stSnapshot.vecKeys.size() * 12);
    for (const ValuesSnapshot::Key& k : p_stSnapshot.vecKeys) {
        const std::string name = "\"" + std::to_string(k.nKey) + "\":";
        if (!values.empty()) values += ',';
        if (!saved.empty()) saved += ',';
        values += name;
        if (k.bUnsaved) {
            values += std::to_string(k.nUnsaved);
        } else {
            appendValue(values, k.stRecord);
        }
        saved += name;
        appendValue(saved, k.stRecord);
        if (k.nIspCmd == 0 || !host::ispHasValue(p_nIspChannel, k.nIspCmd)) continue;
        const std::vector<int32_t> words = host::ispRecord(p_nIspChannel, k.nIspCmd);
        if (words.size() != 1) continue;
        const bool shown = k.bUnsaved ? words[0] == k.nUnsaved : (k.stRecord.bHeld && words[0] == k.stRecord.nValue);
        if (shown) continue;
        if (!differs.empty()) differs += ',';
        differs += name + std::to_string(words[0]);
    }
    std::string unsaved;
    for (uint32_t key : p_stSnapshot.vecUnsaved) unsaved += (unsaved.empty() ? "" : ",") + std::to_string(key);
    Reply r;
    r.body = "{\"scheme\":" + std::to_string(p_stSnapshot.nScheme) + ",\"values\":{" + values + "},\"saved\":{" +
             saved + "},\"unsaved\":[" + unsaved + "],\"notRecorded\":{" + differs + "}}";
    return r;
}

Workbench::Workbench(ISensorController& p_objController, int p_nIspChannel, Feed& p_objFeed)
    : m_objController(p_objController),
      m_nIspChannel(p_nIspChannel),
      m_objFeed(p_objFeed),
      m_nSeenScheme(p_objController.getCurScheme()),
      m_nSeenSwitch(0) {
    m_nSeenSwitch = latestSwitch();
}

Workbench::~Workbench() { stopWatching(); }

bool Workbench::refreshCatalogue() {
    if (m_bHaveCatalogue && m_objController.getControlValues(m_stCatalogue)) return true;
    m_bHaveCatalogue = m_objController.getControls(m_stCatalogue);
    return m_bHaveCatalogue;
}

const SensorControl* Workbench::control(uint32_t p_nKey) const {
    for (const SensorControl& c : m_stCatalogue.vecControls)
        if (c.nKey == p_nKey) return &c;
    return nullptr;
}

int32_t Workbench::valueIn(uint32_t p_nKey, size_t p_nScheme) const {
    const SensorControl* c = control(p_nKey);
    return c != nullptr && p_nScheme < c->vecSchemes.size() && c->vecSchemes[p_nScheme].bHeld
               ? c->vecSchemes[p_nScheme].nValue
               : 0;
}

uint32_t Workbench::latestSwitch() const {
    std::vector<SensorSwitchEntry> entries;
    m_objController.getSwitchJournal(entries);
    return entries.empty() ? 0 : entries.back().nNumber;
}

void Workbench::switchSeenLocked(int p_nCurrent, uint32_t p_nSwitch, const std::string& p_strBy) {
    if (p_nCurrent != m_nSeenScheme) {
        m_objFeed.add("scheme", "scheme " + std::to_string(m_nSeenScheme) + " -> " + std::to_string(p_nCurrent) + " (" +
                                    p_strBy + ")");
    }
    m_nSeenScheme = p_nCurrent;
    m_nSeenSwitch = p_nSwitch;
    if (m_mapUnsaved.empty()) return;
    std::string keys;
    for (const auto& u : m_mapUnsaved) keys += (keys.empty() ? "" : ", ") + std::to_string(u.first);
    const std::string why = "the " + p_strBy + " switched to scheme " + std::to_string(p_nCurrent);
    m_strDropped = "the unsaved changes of scheme " + std::to_string(m_nUnsavedScheme) + " (keys " + keys +
                   ") were dropped: " + why;
    discardLocked(why);
}

Reply Workbench::catalogue() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    m_bHaveCatalogue = m_objController.getControls(m_stCatalogue);
    if (!m_bHaveCatalogue) return error(503, "the channel is not running");
    const SensorCatalogue& catalogue = m_stCatalogue;
    json controls = json::array();
    for (size_t i = 0; i < catalogue.vecControls.size(); ++i)
        controls.push_back(controlJson(i, catalogue.vecControls[i]));
    return ok({{"scheme", catalogue.nCurScheme},
               {"schemeSum", catalogue.nSchemeSum},
               {"tabs", tabsJson(m_objController.getUIStyleFile(), catalogue)},
               {"controls", controls}});
}

Reply Workbench::values() {
    ValuesSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        if (!valuesSnapshotLocked(snapshot)) return error(503, "the channel is not running");
    }
    return valuesReply(snapshot, m_nIspChannel);
}

Reply Workbench::valuesLocked() {
    ValuesSnapshot snapshot;
    if (!valuesSnapshotLocked(snapshot)) return error(503, "the channel is not running");
    return valuesReply(snapshot, m_nIspChannel);
}

bool Workbench::valuesSnapshotLocked(ValuesSnapshot& p_stSnapshot) {
    if (!refreshCatalogue()) return false;
    const SensorCatalogue& catalogue = m_stCatalogue;
    p_stSnapshot.nScheme = catalogue.nCurScheme;
    p_stSnapshot.vecKeys.clear();
    p_stSnapshot.vecKeys.reserve(catalogue.vecControls.size());
    std::unordered_set<uint32_t> seen;
    for (const SensorControl& c : catalogue.vecControls) {
        if (!seen.insert(c.nKey).second) continue;
        ValuesSnapshot::Key k;
        k.nKey = c.nKey;
        // The scheme choice is the channel's: scheme 0's, whichever scheme is current.
        k.stRecord = c.nKey == KEY_SCHEME_MODE && !c.vecSchemes.empty() ? c.vecSchemes[0] : c.stCurrent;
        auto live = m_mapUnsaved.find(c.nKey);
        k.bUnsaved = live != m_mapUnsaved.end();
        k.nUnsaved = k.bUnsaved ? live->second : 0;
        k.nIspCmd = c.eTarget == SNS_TARGET_ISP ? ispCommandOfKey(c.nKey) : 0;
        p_stSnapshot.vecKeys.push_back(k);
    }
    p_stSnapshot.vecUnsaved.clear();
    for (const auto& u : m_mapUnsaved) p_stSnapshot.vecUnsaved.push_back(u.first);
    return true;
}

Reply Workbench::setSchemeModeLocked(int32_t p_nMode) {
    const int rc = m_objController.setSchemeParameters(
        0, "(" + std::to_string(KEY_SCHEME_MODE) + "," + std::to_string(p_nMode) + ")");
    if (rc != 0) {
        return error(500, "setSchemeParameters(0, scheme choice " + std::to_string(p_nMode) + ") returned " +
                              std::to_string(rc) + ": the choice was not saved");
    }
    m_mapUnsaved.erase(KEY_SCHEME_MODE);
    m_objFeed.add("note", std::string("scheme choice ") +
                              (p_nMode >= 0 && p_nMode <= 2 ? kSchemeModeNames[p_nMode] : "fixed") +
                              ", saved in scheme 0 (the channel's setting)");
    return ok(json::object());
}

Reply Workbench::live(const std::string& p_strBody) {
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    std::string message;
    if (!parseKeyValues(p_strBody, pairs, message)) return error(400, message);
    std::lock_guard<std::mutex> lock(m_objMutex);
    if (!refreshCatalogue()) return error(503, "the channel is not running");
    for (const auto& p : pairs) {
        if (control(p.first) == nullptr)
            return error(400, "unknown key \"" + std::to_string(p.first) + "\": the channel has no such control");
    }
    std::vector<SensorPairCheck> checks;
    if (!m_objController.validateParameters(pairText(pairs), checks) && checks.size() != pairs.size())
        return error(503, "the channel is not running");
    for (const SensorPairCheck& c : checks) {
        if (c.eVerdict == SNS_PAIR_ACCEPTED || c.eVerdict == SNS_PAIR_CORRECTED) continue;
        const SensorControl* refused = control(c.nKey);
        std::string why = sensorPairVerdictName(c.eVerdict);
        if (c.eVerdict == SNS_PAIR_OUTSIDE_RANGE && refused != nullptr && refused->bHasRange) {
            why += " " + std::to_string(refused->nMin) + ".." + std::to_string(refused->nMax) +
                   (refused->nStep > 1 ? " in steps of " + std::to_string(refused->nStep) : "");
        }
        return error(400, "value " + std::to_string(c.nValue) + " of " +
                              (refused ? controlName(*refused) : std::to_string(c.nKey)) + " refused: " + why +
                              "; nothing applied");
    }
    // What the ISP would make of a value is what is applied (and shown).
    std::vector<std::pair<uint32_t, int32_t>> applied;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const int32_t value = checks[i].eVerdict == SNS_PAIR_CORRECTED ? checks[i].nCorrected : pairs[i].second;
        if (value != pairs[i].second) {
            m_objFeed.add("note", "the ISP corrects " + controlName(*control(pairs[i].first)) + " " +
                                      std::to_string(pairs[i].second) + " to " + std::to_string(value));
        }
        if (pairs[i].first == KEY_SCHEME_MODE) {
            Reply saved = setSchemeModeLocked(value);
            if (saved.status != 200) return saved;
        } else {
            applied.emplace_back(pairs[i].first, value);
        }
    }
    if (applied.empty()) return valuesLocked();

    // The scheme a change is made in: the one current while no switch ends
    // between the two looks at the journal around the application.
    const uint32_t before = latestSwitch();
    const int scheme = m_objController.getCurScheme();
    if (before != m_nSeenSwitch || scheme != m_nSeenScheme) switchSeenLocked(scheme, before, "sensor thread");
    const std::string text = pairText(applied);
    const int rc = m_objController.setParameters(text, false);
    // Entries before a failed one stay applied: they are unsaved changes too.
    for (const auto& p : applied) {
        if (rc != 0 && static_cast<int64_t>(p.first) == -static_cast<int64_t>(rc)) break;
        const SensorControl* c = control(p.first);
        if (c->strType == "button") continue;  // a press is an action, not a setting
        if (c->stCurrent.bHeld && c->stCurrent.nValue == p.second) {
            m_mapUnsaved.erase(p.first);
        } else {
            m_mapUnsaved[p.first] = p.second;
        }
    }
    m_nUnsavedScheme = scheme;
    m_strDropped.clear();
    if (m_fnAfterApply) m_fnAfterApply();
    const uint32_t after = latestSwitch();
    if (after != before) {
        switchSeenLocked(m_objController.getCurScheme(), after, "sensor thread");
        std::string dropped = m_strDropped;
        m_strDropped.clear();
        return error(409, "a scheme switch of the sensor thread came as the values were applied: " +
                              (dropped.empty() ? std::string("they were dropped") : dropped));
    }
    if (rc != 0) return error(500, "setParameters(\"" + text + "\", false) returned " + std::to_string(rc));
    return valuesLocked();
}

Reply Workbench::save(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    if (!parseFields(p_strBody, {}, fields, message)) return error(400, message);
    std::lock_guard<std::mutex> lock(m_objMutex);
    // A switch since the changes were made ends them, whether or not the watcher has seen it yet.
    const uint32_t latest = latestSwitch();
    const int current = m_objController.getCurScheme();
    if (latest != m_nSeenSwitch || current != m_nSeenScheme) switchSeenLocked(current, latest, "sensor thread");
    if (m_mapUnsaved.empty() && !m_strDropped.empty()) {
        const std::string dropped = m_strDropped;
        m_strDropped.clear();
        return error(409, dropped + "; nothing was saved");
    }
    int scheme = current;
    std::string text;
    if (m_mapUnsaved.empty()) {
        const int flushed = m_objController.flush();
        m_objFeed.add("note", "saved scheme " + std::to_string(scheme) +
                                  (flushed == 0 ? "" : ", flush returned " + std::to_string(flushed)));
        if (flushed != 0)
            return error(500, "flush returned " + std::to_string(flushed) + ": the scheme file was not written");
    } else {
        // Into the scheme the changes were made in, even if a switch starts meanwhile.
        scheme = m_nUnsavedScheme;
        text = pairText(std::vector<std::pair<uint32_t, int32_t>>(m_mapUnsaved.begin(), m_mapUnsaved.end()));
        const int rc = m_objController.setSchemeParameters(scheme, text);
        const std::string problem = windowProblem(rc);
        if (!problem.empty()) {
            return error(400, "scheme " + std::to_string(scheme) + "'s window " +
                                  hhmm(valueIn(KEY_SCHEME_START_HOUR, scheme), valueIn(KEY_SCHEME_START_MIN, scheme)) +
                                  "-" +
                                  hhmm(valueIn(KEY_SCHEME_END_HOUR, scheme), valueIn(KEY_SCHEME_END_MIN, scheme)) +
                                  " with the changes " + problem + "; nothing was saved, the changes stay unsaved");
        }
        if (rc != 0) {
            return error(500, "setSchemeParameters(" + std::to_string(scheme) + ", \"" + text + "\") returned " +
                                  std::to_string(rc) + ": the scheme file was not written");
        }
        m_mapUnsaved.clear();
        m_objFeed.add("note", "saved scheme " + std::to_string(scheme) + " with " + text);
    }
    Reply reply = valuesLocked();
    if (reply.status == 200) {
        json body = json::parse(reply.body);
        body["savedScheme"] = scheme;
        reply.body = workbench::text(body);
    }
    return reply;
}

void Workbench::discardLocked(const std::string& p_strWhy) {
    if (m_mapUnsaved.empty()) return;
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    if (refreshCatalogue()) {
        for (const auto& u : m_mapUnsaved) {
            const SensorControl* c = control(u.first);
            if (c != nullptr && c->stCurrent.bHeld) pairs.emplace_back(u.first, c->stCurrent.nValue);
        }
    }
    m_mapUnsaved.clear();
    if (pairs.empty()) return;
    const int rc = m_objController.setParameters(pairText(pairs), false);
    m_objFeed.add("note", p_strWhy + ": " + pairText(pairs) + " applied again" +
                              (rc == 0 ? "" : " (setParameters returned " + std::to_string(rc) + ")"));
}

Reply Workbench::discard(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    if (!parseFields(p_strBody, {}, fields, message)) return error(400, message);
    std::lock_guard<std::mutex> lock(m_objMutex);
    discardLocked("unsaved changes discarded");
    m_strDropped.clear();
    return valuesLocked();
}

Reply Workbench::scheme() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    return schemeLocked();
}

Reply Workbench::schemeLocked(int p_nPreviewScheme, const std::pair<uint32_t, uint32_t>* p_pPreview) {
    if (!refreshCatalogue()) return error(503, "the channel is not running");
    int mode = 0;
    m_objController.getParamMode(mode);
    const SensorCatalogue& catalogue = m_stCatalogue;
    std::vector<std::pair<uint32_t, uint32_t>> windows;
    for (size_t s = 0; s < catalogue.nSchemeSum; ++s) {
        windows.emplace_back(static_cast<uint32_t>(valueIn(KEY_SCHEME_START_HOUR, s)) * 100 +
                                 static_cast<uint32_t>(valueIn(KEY_SCHEME_START_MIN, s)),
                             static_cast<uint32_t>(valueIn(KEY_SCHEME_END_HOUR, s)) * 100 +
                                 static_cast<uint32_t>(valueIn(KEY_SCHEME_END_MIN, s)));
    }
    const bool preview =
        p_pPreview != nullptr && p_nPreviewScheme >= 0 && static_cast<size_t>(p_nPreviewScheme) < windows.size();
    if (preview) windows[static_cast<size_t>(p_nPreviewScheme)] = *p_pPreview;
    const int schemeMode = valueIn(KEY_SCHEME_MODE, 0);
    // Whether a window never applies matters only while the windows choose.
    const bool byTime = schemeMode == 1;
    const std::vector<std::string> warnings =
        byTime ? windowWarnings(windows) : std::vector<std::string>(windows.size());
    auto clockText = [](uint32_t p_nClock) { return hhmm(static_cast<int>(p_nClock / 100), p_nClock % 100); };
    json schemes = json::array();
    for (size_t s = 0; s < catalogue.nSchemeSum; ++s) {
        schemes.push_back({{"index", s},
                           {"start", clockText(windows[s].first)},
                           {"end", clockText(windows[s].second)},
                           {"startHour", windows[s].first / 100},
                           {"startMinute", windows[s].first % 100},
                           {"endHour", windows[s].second / 100},
                           {"endMinute", windows[s].second % 100},
                           {"applies", warnings[s].empty()},
                           {"warning", warnings[s]}});
    }
    const char* note = schemeMode == 1 ? "The sensor thread chooses by these windows; outside all of them, scheme 0."
                       : schemeMode == 2
                           ? "The choice is by day/night: the windows are not in use (day chooses scheme 0, night "
                             "scheme 1)."
                           : "The choice is fixed: the windows are not in use, the scheme stays as selected.";
    json answer = {{"current", catalogue.nCurScheme},
                   {"mode", mode},
                   {"schemeMode", schemeMode},
                   {"schemeModeName", schemeMode >= 0 && schemeMode <= 2 ? kSchemeModeNames[schemeMode] : "fixed"},
                   {"schemeSum", catalogue.nSchemeSum},
                   {"schemes", schemes},
                   {"windowsApply", byTime},
                   {"windowsNote", note}};
    std::vector<SensorSchemeWindow> given;
    for (size_t s = 0; s < windows.size(); ++s)
        given.push_back({static_cast<u32>(s), windows[s].first, windows[s].second, false});
    answer["day"] = dayJson(given, catalogue.nCurScheme);
    if (preview) answer["preview"] = p_nPreviewScheme;
    // The switches the journal keeps and the decision now, for the marks on the day.
    std::vector<SensorSwitchEntry> entries;
    m_objController.getSwitchJournal(entries);
    json switches = json::array();
    for (const SensorSwitchEntry& e : entries) {
        json entry = sensorctl::journalEntryJson(e, nullptr);
        entry["minute"] = e.stTime.nHour * 60 + e.stTime.nMinute;
        entry["date"] = dateText(e.stTime.nYear, e.stTime.nMonth, e.stTime.nDay);
        entry["text"] = sensorctl::journalTextLines({e}, nullptr).front();
        switches.push_back(entry);
    }
    answer["switches"] = switches;
    SensorSchemeDecision now;
    m_objController.getSchemeDecision(now);
    const ZTTime time = ZTDeviceTime::getCurrentTime();
    answer["now"] = hhmm(time.hour, time.minute);
    answer["nowMinute"] = time.hour * 60 + time.minute;
    answer["today"] = dateText(time.year, time.month, time.day);
    answer["why"] = {{"summary", sensorctl::decisionSummary(now)},
                     {"lines", sensorctl::decisionTextLines(now)},
                     {"scheme", now.nScheme}};
    return ok(answer);
}

// The day as the sensor thread's rule chooses it at each minute, for the
// choice in force and the given windows: one stretch per run of minutes with
// the same scheme and cause. Where the rule chooses nothing (a fixed choice,
// switching off) the scheme in force stays.
json Workbench::dayJson(const std::vector<SensorSchemeWindow>& p_vecWindows, int p_nCurrent) {
    json day = json::array();
    int from = 0;
    int scheme = -2;
    std::string cause;
    bool clockRead = true;
    auto close = [&](int p_nEnd) {
        if (scheme == -2) return;
        day.push_back({{"from", minuteText(from)},
                       {"to", minuteText(p_nEnd)},
                       {"startMinute", from},
                       {"endMinute", p_nEnd},
                       {"scheme", scheme},
                       {"cause", cause}});
    };
    for (int minute = 0; minute < 24 * 60; ++minute) {
        int chosen = p_nCurrent;
        std::string why = "stays";
        if (clockRead) {
            SensorSchemeDecision d;
            if (!m_objController.getSchemeDecisionAt(clockOfMinute(minute), &p_vecWindows, d)) break;
            if (d.nScheme >= 0) {
                chosen = d.nScheme;
                why = sensorSwitchCauseName(d.nCause);
            } else {
                why = d.nParamMode == 0 ? "switching off" : "fixed";
            }
            // A rule that does not read the clock chooses the same all day.
            clockRead = d.bClock;
            if (!clockRead) {
                scheme = chosen;
                cause = why;
                from = 0;
                break;
            }
        }
        if (chosen != scheme || why != cause) {
            close(minute);
            from = minute;
            scheme = chosen;
            cause = why;
        }
    }
    close(24 * 60);
    return day;
}

Reply Workbench::setSchedule(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    std::lock_guard<std::mutex> lock(m_objMutex);
    if (!refreshCatalogue()) return error(503, "the channel is not running");
    const int32_t last = static_cast<int32_t>(m_stCatalogue.nSchemeSum) - 1;
    if (!parseFields(p_strBody,
                     {{"scheme", 0, last},
                      {"startHour", 0, 24},
                      {"startMinute", 0, 59},
                      {"endHour", 0, 24},
                      {"endMinute", 0, 59},
                      {"schemeMode", 0, 2},
                      {"preview", 1, 1}},
                     fields, message))
        return error(400, message);
    const bool preview = fields.erase("preview") != 0;
    if (fields.count("schemeMode") != 0) {
        if (fields.size() != 1 || preview) return error(400, "\"schemeMode\" is the channel's setting: give it alone");
        Reply saved = setSchemeModeLocked(fields["schemeMode"]);
        if (saved.status != 200) return saved;
    } else {
        for (const char* name : {"scheme", "startHour", "startMinute", "endHour", "endMinute"}) {
            if (fields.count(name) == 0) {
                return error(400,
                             "a window needs \"scheme\", \"startHour\", \"startMinute\", \"endHour\" and "
                             "\"endMinute\"");
            }
        }
        const int scheme = fields["scheme"];
        if (preview) {
            // The day with this window in place of the recorded one; nothing saved.
            const std::pair<uint32_t, uint32_t> edit(
                static_cast<uint32_t>(fields["startHour"] * 100 + fields["startMinute"]),
                static_cast<uint32_t>(fields["endHour"] * 100 + fields["endMinute"]));
            Reply shown = schemeLocked(scheme, &edit);
            if (shown.status == 200 && edit.first >= edit.second) {
                json body = json::parse(shown.body);
                const std::string start = hhmm(fields["startHour"], fields["startMinute"]);
                const std::string end = hhmm(fields["endHour"], fields["endMinute"]);
                body["problem"] = "scheme " + std::to_string(scheme) + "'s window " + start + "-" + end + " " +
                                  windowProblem(507) + overnightFix(507, start, end) + "; it cannot be saved";
                shown.body = text(body);
            }
            return shown;
        }
        const std::vector<std::pair<uint32_t, int32_t>> window = {{KEY_SCHEME_START_HOUR, fields["startHour"]},
                                                                  {KEY_SCHEME_START_MIN, fields["startMinute"]},
                                                                  {KEY_SCHEME_END_HOUR, fields["endHour"]},
                                                                  {KEY_SCHEME_END_MIN, fields["endMinute"]}};
        const std::string shown =
            hhmm(fields["startHour"], fields["startMinute"]) + "-" + hhmm(fields["endHour"], fields["endMinute"]);
        const int rc = m_objController.setSchemeParameters(scheme, pairText(window));
        const std::string problem = windowProblem(rc);
        if (!problem.empty()) {
            return error(400, "scheme " + std::to_string(scheme) + "'s window " + shown + " " + problem +
                                  overnightFix(rc, hhmm(fields["startHour"], fields["startMinute"]),
                                               hhmm(fields["endHour"], fields["endMinute"])) +
                                  "; nothing was saved");
        }
        if (rc != 0) {
            return error(500, "setSchemeParameters(" + std::to_string(scheme) + ", window " + shown + ") returned " +
                                  std::to_string(rc) + ": the scheme file was not written");
        }
        // What the page changed of that window live is saved now.
        if (scheme == m_nUnsavedScheme)
            for (const auto& w : window) m_mapUnsaved.erase(w.first);
        m_objFeed.add("note", "scheme " + std::to_string(scheme) + "'s window " + shown + " saved");
    }
    return schemeLocked();
}

Reply Workbench::setScheme(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    std::lock_guard<std::mutex> lock(m_objMutex);
    if (!refreshCatalogue()) return error(503, "the channel is not running");
    const int32_t last = static_cast<int32_t>(m_stCatalogue.nSchemeSum) - 1;
    if (!parseFields(p_strBody, {{"scheme", 0, last}, {"mode", 0, 1}}, fields, message)) return error(400, message);
    if (fields.empty()) return error(400, "nothing to set: give \"scheme\" and/or \"mode\"");
    if (fields.count("scheme") != 0) {
        const int scheme = fields["scheme"];
        discardLocked("switching to scheme " + std::to_string(scheme));
        if (!m_objController.setParamScheme(scheme))
            return error(500, "setParamScheme(" + std::to_string(scheme) + ") failed");
        m_strDropped.clear();
        switchSeenLocked(m_objController.getCurScheme(), latestSwitch(), "selected on the page");
    }
    if (fields.count("mode") != 0) {
        if (!m_objController.setParamMode(fields["mode"])) return error(500, "setParamMode failed");
        m_objFeed.add("note", fields["mode"] ? "automatic scheme switching on" : "automatic scheme switching off");
    }
    return ok({{"current", m_objController.getCurScheme()}});
}

Reply Workbench::simulation() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    ZTTime now = ZTDeviceTime::getCurrentTime();
    char time[16];
    snprintf(time, sizeof time, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    return ok({{"clockSet", m_bClockSet}, {"time", time}, {"daynight", host::ispValue(m_nIspChannel, 153)}});
}

Reply Workbench::setSimulation(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    if (!parseFields(p_strBody,
                     {{"hour", 0, 23}, {"minute", 0, 59}, {"second", 0, 59}, {"local", 1, 1}, {"daynight", 0, 255}},
                     fields, message))
        return error(400, message);
    const bool clock = fields.count("hour") != 0 || fields.count("minute") != 0 || fields.count("second") != 0;
    if (fields.empty()) return error(400, "nothing to set: give \"hour\" and \"minute\", \"local\" or \"daynight\"");
    if (clock && (fields.count("hour") == 0 || fields.count("minute") == 0))
        return error(400, "the clock needs both \"hour\" and \"minute\"");
    if (clock && fields.count("local") != 0) return error(400, "\"local\" and a clock time exclude each other");
    std::lock_guard<std::mutex> lock(m_objMutex);
    if (clock) {
        m_bClockSet = true;
        m_nClockHour = fields["hour"];
        m_nClockMinute = fields["minute"];
        m_nClockSecond = fields.count("second") ? fields["second"] : 0;
        host::clockSet(m_nClockHour, m_nClockMinute, m_nClockSecond);
        m_objFeed.add("note", "clock set to " + hhmm(m_nClockHour, m_nClockMinute));
    }
    if (fields.count("local") != 0) {
        m_bClockSet = false;
        host::clockClear();
        m_objFeed.add("note", "clock back to local time");
    }
    if (fields.count("daynight") != 0) {
        host::ispSetDNState(m_nIspChannel, fields["daynight"]);
        m_objFeed.add("note", fields["daynight"]
                                  ? "the sensor sees night (state " + std::to_string(fields["daynight"]) + ")"
                                  : "the sensor sees day");
    }
    return ok({{"clockSet", m_bClockSet}, {"daynight", host::ispValue(m_nIspChannel, 153)}});
}

Reply Workbench::reset(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    if (!parseFields(p_strBody, {}, fields, message)) return error(400, message);
    std::lock_guard<std::mutex> lock(m_objMutex);
    m_mapUnsaved.clear();
    m_strDropped.clear();
    const bool done = m_objController.resetParameters();
    m_nSeenScheme = m_objController.getCurScheme();
    m_nSeenSwitch = latestSwitch();
    m_bHaveCatalogue = false;  // a new store: its description is taken anew
    m_objFeed.add("note", std::string("factory reset") + (done ? "" : " failed"));
    if (!done) return error(500, "resetParameters failed");
    return valuesLocked();
}

Reply Workbench::picture() {
    Reply r;
    std::vector<uint8_t> png;
    if (!host::encodePng(host::renderPicture(m_nIspChannel), png)) return error(500, "cannot encode the picture");
    r.body.assign(png.begin(), png.end());
    r.type = "image/png";
    return r;
}

Reply Workbench::feed(const std::string& p_strSince) {
    uint64_t since = 0;
    if (!p_strSince.empty()) {
        if (p_strSince.size() > 19 || p_strSince.find_first_not_of("0123456789") != std::string::npos)
            return error(400, "\"since\" must be a feed number, not \"" + p_strSince + "\"");
        since = strtoull(p_strSince.c_str(), nullptr, 10);
    }
    uint64_t next = 0;
    json entries = json::array();
    for (const FeedEntry& e : m_objFeed.since(since, next))
        entries.push_back({{"seq", e.seq}, {"kind", e.kind}, {"text", e.text}});
    return ok({{"next", next}, {"entries", entries}});
}

void Workbench::startWatching() {
    if (m_objWatcher.joinable()) return;
    m_bStopWatching = false;
    m_objWatcher = std::thread([this] { watch(); });
}

void Workbench::stopWatching() {
    {
        std::lock_guard<std::mutex> lock(m_objWatchMutex);
        m_bStopWatching = true;
    }
    m_objWatchCv.notify_all();
    if (m_objWatcher.joinable()) m_objWatcher.join();
}

void Workbench::watch() {
    std::unique_lock<std::mutex> wait(m_objWatchMutex);
    while (!m_objWatchCv.wait_for(wait, std::chrono::milliseconds(kWatchMs), [this] { return m_bStopWatching; })) {
        wait.unlock();
        {
            std::lock_guard<std::mutex> lock(m_objMutex);
            // The journal first: a switch that ends after the look at the scheme is seen next time.
            const uint32_t latest = latestSwitch();
            const int current = m_objController.getCurScheme();
            if (latest != m_nSeenSwitch || current != m_nSeenScheme) switchSeenLocked(current, latest, "sensor thread");
        }
        // The feed has what it needs of the trace; the rest would only grow.
        host::clearTrace();
        wait.lock();
    }
}

}  // namespace workbench
