// The operations behind the workbench's API.
#include "Workbench.h"

#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "HostControls.h"
#include "ISensorController.h"
#include "JsonRequest.h"
#include "SensorCatalogue.h"
#include "SensorKeys.h"
#include "ZTDeviceTime.h"

namespace workbench {

namespace {

using json = nlohmann::ordered_json;

const uint32_t kKeyWindowStartHour = 8001;
const uint32_t kKeyWindowStartMinute = 8002;
const uint32_t kKeyWindowEndHour = 8003;
const uint32_t kKeyWindowEndMinute = 8004;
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

// The first control of a key, or null.
const SensorControl* findControl(const SensorCatalogue& p_stCatalogue, uint32_t p_nKey) {
    for (const SensorControl& c : p_stCatalogue.vecControls)
        if (c.nKey == p_nKey) return &c;
    return nullptr;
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

}  // namespace

Workbench::Workbench(ISensorController& p_objController, int p_nIspChannel, Feed& p_objFeed)
    : m_objController(p_objController),
      m_nIspChannel(p_nIspChannel),
      m_objFeed(p_objFeed),
      m_nSeenScheme(p_objController.getCurScheme()) {}

Workbench::~Workbench() { stopWatching(); }

bool Workbench::takeCatalogue(SensorCatalogue& p_stCatalogue) { return m_objController.getControls(p_stCatalogue); }

Reply Workbench::catalogue() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    SensorCatalogue catalogue;
    if (!takeCatalogue(catalogue)) return error(503, "the channel is not running");
    json controls = json::array();
    for (size_t i = 0; i < catalogue.vecControls.size(); ++i)
        controls.push_back(controlJson(i, catalogue.vecControls[i]));
    return ok({{"scheme", catalogue.nCurScheme},
               {"schemeSum", catalogue.nSchemeSum},
               {"tabs", tabsJson(m_objController.getUIStyleFile(), catalogue)},
               {"controls", controls}});
}

Reply Workbench::values() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    return valuesLocked();
}

Reply Workbench::valuesLocked() {
    SensorCatalogue catalogue;
    if (!takeCatalogue(catalogue)) return error(503, "the channel is not running");
    json values = json::object(), saved = json::object(), unsaved = json::array();
    for (const SensorControl& c : catalogue.vecControls) {
        std::string key = std::to_string(c.nKey);
        if (saved.contains(key)) continue;
        saved[key] = schemeValueJson(c.stCurrent);
        auto live = m_mapUnsaved.find(c.nKey);
        values[key] = live != m_mapUnsaved.end() ? json(live->second) : schemeValueJson(c.stCurrent);
    }
    for (const auto& u : m_mapUnsaved) unsaved.push_back(u.first);
    return ok({{"scheme", catalogue.nCurScheme}, {"values", values}, {"saved", saved}, {"unsaved", unsaved}});
}

Reply Workbench::live(const std::string& p_strBody) {
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    std::string message;
    if (!parseKeyValues(p_strBody, pairs, message)) return error(400, message);
    std::lock_guard<std::mutex> lock(m_objMutex);
    SensorCatalogue catalogue;
    if (!takeCatalogue(catalogue)) return error(503, "the channel is not running");
    for (const auto& p : pairs) {
        if (findControl(catalogue, p.first) == nullptr)
            return error(400, "unknown key \"" + std::to_string(p.first) + "\": the channel has no such control");
    }
    const std::string text = pairText(pairs);
    std::vector<SensorPairCheck> checks;
    if (!m_objController.validateParameters(text, checks)) {
        for (const SensorPairCheck& c : checks) {
            if (c.eVerdict == SNS_PAIR_ACCEPTED || c.eVerdict == SNS_PAIR_CORRECTED) continue;
            const SensorControl* control = findControl(catalogue, c.nKey);
            std::string why = sensorPairVerdictName(c.eVerdict);
            if (c.eVerdict == SNS_PAIR_OUTSIDE_RANGE && control != nullptr && control->bHasRange) {
                why += " " + std::to_string(control->nMin) + ".." + std::to_string(control->nMax) +
                       (control->nStep > 1 ? " in steps of " + std::to_string(control->nStep) : "");
            }
            return error(400, "value " + std::to_string(c.nValue) + " of " +
                                  (control ? controlName(*control) : std::to_string(c.nKey)) + " refused: " + why +
                                  "; nothing applied");
        }
        return error(400, "the values were refused");
    }
    const int rc = m_objController.setParameters(text, false);
    // Entries before a failed one stay applied: they are unsaved changes too.
    for (const auto& p : pairs) {
        if (rc != 0 && static_cast<int64_t>(p.first) == -static_cast<int64_t>(rc)) break;
        const SensorControl* control = findControl(catalogue, p.first);
        if (control->strType == "button") continue;  // a press is an action, not a setting
        if (control->stCurrent.bHeld && control->stCurrent.nValue == p.second) {
            m_mapUnsaved.erase(p.first);
        } else {
            m_mapUnsaved[p.first] = p.second;
        }
    }
    if (rc != 0) return error(500, "setParameters(\"" + text + "\", false) returned " + std::to_string(rc));
    return valuesLocked();
}

Reply Workbench::save(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    if (!parseFields(p_strBody, {}, fields, message)) return error(400, message);
    std::lock_guard<std::mutex> lock(m_objMutex);
    std::vector<std::pair<uint32_t, int32_t>> pairs(m_mapUnsaved.begin(), m_mapUnsaved.end());
    const std::string text = pairText(pairs);
    if (!pairs.empty()) {
        const int rc = m_objController.setParameters(text, true);
        if (rc != 0) return error(500, "setParameters(\"" + text + "\", true) returned " + std::to_string(rc));
        m_mapUnsaved.clear();
    }
    const int flushed = m_objController.flush();
    m_objFeed.add("note", "saved scheme " + std::to_string(m_objController.getCurScheme()) +
                              (text.empty() ? "" : " with " + text) +
                              (flushed == 0 ? "" : ", flush returned " + std::to_string(flushed)));
    if (flushed != 0)
        return error(500, "flush returned " + std::to_string(flushed) + ": the scheme file was not written");
    return valuesLocked();
}

void Workbench::discardLocked(const std::string& p_strWhy) {
    if (m_mapUnsaved.empty()) return;
    SensorCatalogue catalogue;
    std::vector<std::pair<uint32_t, int32_t>> pairs;
    if (takeCatalogue(catalogue)) {
        for (const auto& u : m_mapUnsaved) {
            const SensorControl* control = findControl(catalogue, u.first);
            if (control != nullptr && control->stCurrent.bHeld) pairs.emplace_back(u.first, control->stCurrent.nValue);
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
    return valuesLocked();
}

Reply Workbench::scheme() {
    std::lock_guard<std::mutex> lock(m_objMutex);
    SensorCatalogue catalogue;
    if (!takeCatalogue(catalogue)) return error(503, "the channel is not running");
    int mode = 0;
    m_objController.getParamMode(mode);
    auto valueIn = [&](uint32_t key, size_t scheme) -> int {
        const SensorControl* c = findControl(catalogue, key);
        return c != nullptr && scheme < c->vecSchemes.size() && c->vecSchemes[scheme].bHeld
                   ? c->vecSchemes[scheme].nValue
                   : 0;
    };
    json schemes = json::array();
    for (size_t s = 0; s < catalogue.nSchemeSum; ++s) {
        schemes.push_back({{"index", s},
                           {"start", hhmm(valueIn(kKeyWindowStartHour, s), valueIn(kKeyWindowStartMinute, s))},
                           {"end", hhmm(valueIn(kKeyWindowEndHour, s), valueIn(kKeyWindowEndMinute, s))}});
    }
    const int schemeMode = valueIn(KEY_SCHEME_MODE, 0);
    return ok({{"current", catalogue.nCurScheme},
               {"mode", mode},
               {"schemeMode", schemeMode},
               {"schemeModeName", schemeMode >= 0 && schemeMode <= 2 ? kSchemeModeNames[schemeMode] : "fixed"},
               {"schemeSum", catalogue.nSchemeSum},
               {"schemes", schemes}});
}

Reply Workbench::setScheme(const std::string& p_strBody) {
    std::map<std::string, int32_t> fields;
    std::string message;
    std::lock_guard<std::mutex> lock(m_objMutex);
    SensorCatalogue catalogue;
    if (!takeCatalogue(catalogue)) return error(503, "the channel is not running");
    const int32_t last = static_cast<int32_t>(catalogue.nSchemeSum) - 1;
    if (!parseFields(p_strBody, {{"scheme", 0, last}, {"mode", 0, 1}}, fields, message)) return error(400, message);
    if (fields.empty()) return error(400, "nothing to set: give \"scheme\" and/or \"mode\"");
    if (fields.count("scheme") != 0) {
        const int scheme = fields["scheme"];
        discardLocked("switching to scheme " + std::to_string(scheme));
        if (!m_objController.setParamScheme(scheme))
            return error(500, "setParamScheme(" + std::to_string(scheme) + ") failed");
        m_objFeed.add("scheme", "scheme " + std::to_string(m_nSeenScheme) + " -> " +
                                    std::to_string(m_objController.getCurScheme()) + " (selected on the page)");
        m_nSeenScheme = m_objController.getCurScheme();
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
    const bool done = m_objController.resetParameters();
    m_nSeenScheme = m_objController.getCurScheme();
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
            const int current = m_objController.getCurScheme();
            if (current != m_nSeenScheme) {
                m_objFeed.add("scheme", "scheme " + std::to_string(m_nSeenScheme) + " -> " + std::to_string(current) +
                                            " (sensor thread)");
                m_nSeenScheme = current;
                discardLocked("the sensor thread switched to scheme " + std::to_string(current));
            }
        }
        // The feed has what it needs of the trace; the rest would only grow.
        host::clearTrace();
        wait.lock();
    }
}

}  // namespace workbench
