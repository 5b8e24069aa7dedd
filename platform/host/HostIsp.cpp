// Host ISP simulator: ia_ioctrl_v2 over a per-channel command model, with failures, holding and a trace.
#include <tinyxml.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "HostInternal.h"
#include "ia_ioctrl.h"

namespace host {
namespace {

const size_t kVersionBytes = 50;
// Largest sensor model file read (the sample's is a few kilobytes).
const size_t kMaxModelBytes = 1 << 20;

struct Channel {
    std::map<uint32_t, std::vector<int32_t>> values;
    std::vector<uint32_t> commands;
    std::map<uint32_t, IspRange> ranges;
    std::map<uint32_t, CorrectRule> rules;
    std::map<uint32_t, int32_t> exec;
    int32_t checkAnswer = 0;
    std::string version;
};

struct FailureRule {
    int channel;
    uint32_t cmd;
    int option;
    int rc;
};

struct IspState {
    std::map<int, Channel> channels;
    std::vector<FailureRule> failures;
    std::set<uint32_t> held;
    int heldCalls = 0;          // calls blocked right now
    uint64_t releaseCount = 0;  // bumped by ispRelease
};

IspState& isp() {
    static IspState s;
    return s;
}

std::condition_variable& holdCv() {
    static std::condition_variable cv;
    return cv;
}

// Words of a known record for set/get; 1 for plain values.
size_t recordWords(uint32_t cmd) {
    if (cmd == 145 || cmd == 146 || cmd == 154) return 3;
    if (cmd >= 149 && cmd <= 152) return 4;
    if (cmd == IA_CMD_SENSOR_CHECK) return 4;
    return 1;
}

// Bytes at the data pointer that a call exchanges (what the trace reads back).
size_t callBytes(uint32_t cmd, int option) {
    if (option == IA_CMD_OPT_GET_PARAM_RNAGE) return sizeof(ia_dynamic_params_attr_st);
    if (option == IA_CMD_OPT_CORRECT_PARAM || option == IA_CMD_OPT_GET_EXEC_STATUS) return 4;
    if (cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET) return sizeof(dnaCmdList);
    if (cmd == IA_CMD_CAMERA_VERSION) return kVersionBytes;
    return 4 * recordWords(cmd);
}

// The words at the data pointer, the last one zero-padded (2496: 50 bytes -> 13 words).
std::vector<int32_t> readWords(const void* data, size_t bytes) {
    std::vector<int32_t> words((bytes + 3) / 4, 0);
    if (data != nullptr) memcpy(words.data(), data, bytes);
    return words;
}

bool matchFailure(int channel, uint32_t cmd, int option, int& rc) {
    for (const FailureRule& r : isp().failures) {
        if ((r.channel == -1 || r.channel == channel) && (r.cmd == 0xFFFFFFFFu || r.cmd == cmd) &&
            (r.option == -1 || r.option == option)) {
            rc = r.rc;
            return true;
        }
    }
    return false;
}

int32_t nearestItem(const std::vector<int32_t>& items, int32_t value) {
    int32_t best = items.front();
    int64_t bestDist = -1;
    for (int32_t item : items) {
        int64_t d = static_cast<int64_t>(item) - value;
        if (d < 0) d = -d;
        if (bestDist < 0 || d < bestDist) {
            best = item;
            bestDist = d;
        }
    }
    return best;
}

// The effect of one call on the model; lock held.
int applyCall(int channel, uint32_t cmd, int option, void* data) {
    Channel& ch = isp().channels[channel];
    int32_t* w = static_cast<int32_t*>(data);
    switch (option) {
        case IA_CMD_OPT_SET: {
            if (cmd == IA_CMD_CAMERA_VERSION) {
                const char* text = static_cast<const char*>(data);
                ch.version.assign(text, strnlen(text, kVersionBytes));
                return 0;
            }
            if (cmd == IA_CMD_SENSOR_CHECK) w[3] = ch.checkAnswer;
            size_t n = recordWords(cmd);
            ch.values[cmd].assign(w, w + n);
            return 0;
        }
        case IA_CMD_OPT_GET: {
            if (cmd == IA_CMD_DYNAMIC_PARAMS_CMDS_GET) {
                dnaCmdList* list = static_cast<dnaCmdList*>(data);
                memset(list, 0, sizeof *list);
                size_t n = ch.commands.size() < 16 ? ch.commands.size() : 16;
                list->cmd_cnt = static_cast<int32_t>(n);
                for (size_t i = 0; i < n; ++i) list->cmd_list[i] = ch.commands[i];
                return 0;
            }
            if (cmd == IA_CMD_CAMERA_VERSION) {
                // Up to 50 bytes of text; the terminating zero only when it is shorter.
                char* buffer = static_cast<char*>(data);
                size_t n = ch.version.size() < kVersionBytes ? ch.version.size() : kVersionBytes;
                memcpy(buffer, ch.version.data(), n);
                if (n < kVersionBytes) buffer[n] = '\0';
                return 0;
            }
            if (cmd == IA_CMD_SENSOR_CHECK) {
                w[3] = ch.checkAnswer;
                ch.values[cmd].assign(w, w + 4);
                return 0;
            }
            size_t n = recordWords(cmd);
            auto it = ch.values.find(cmd);
            for (size_t i = 0; i < n; ++i) w[i] = (it != ch.values.end() && i < it->second.size()) ? it->second[i] : 0;
            return 0;
        }
        case IA_CMD_OPT_GET_PARAM_RNAGE: {
            auto it = ch.ranges.find(cmd);
            if (it == ch.ranges.end()) return -1;
            ia_dynamic_params_attr_st* attr = static_cast<ia_dynamic_params_attr_st*>(data);
            memset(attr, 0, sizeof *attr);
            attr->kind = it->second.kind;
            attr->default_val = it->second.defaultValue;
            size_t n = it->second.items.size() < 64 ? it->second.items.size() : 64;
            attr->items_cnt = static_cast<int32_t>(n);
            for (size_t i = 0; i < n; ++i) attr->item[i] = it->second.items[i];
            return 0;
        }
        case IA_CMD_OPT_CORRECT_PARAM: {
            auto rule = ch.rules.find(cmd);
            auto range = ch.ranges.find(cmd);
            if (rule != ch.rules.end() && rule->second == CorrectRule::NearestItem && range != ch.ranges.end() &&
                !range->second.items.empty())
                w[0] = nearestItem(range->second.items, w[0]);
            return 0;
        }
        case IA_CMD_OPT_GET_EXEC_STATUS: {
            auto it = ch.exec.find(cmd);
            w[0] = it == ch.exec.end() ? 0 : it->second;
            return 0;
        }
        default:
            return -1;
    }
}

}  // namespace

namespace detail {
void resetIspLocked() {
    IspState& s = isp();
    s.channels.clear();
    s.failures.clear();
    s.held.clear();
    ++s.releaseCount;
    holdCv().notify_all();
}
}  // namespace detail

void ispSetValue(int channel, uint32_t cmd, int32_t value) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].values[cmd] = {value};
}

int32_t ispValue(int channel, uint32_t cmd) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    auto ch = isp().channels.find(channel);
    if (ch == isp().channels.end()) return 0;
    auto it = ch->second.values.find(cmd);
    return it == ch->second.values.end() || it->second.empty() ? 0 : it->second[0];
}

bool ispHasValue(int channel, uint32_t cmd) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    auto ch = isp().channels.find(channel);
    return ch != isp().channels.end() && ch->second.values.count(cmd) != 0;
}

std::vector<int32_t> ispRecord(int channel, uint32_t cmd) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    auto ch = isp().channels.find(channel);
    if (ch == isp().channels.end()) return {};
    auto it = ch->second.values.find(cmd);
    return it == ch->second.values.end() ? std::vector<int32_t>() : it->second;
}

void ispSetCommandList(int channel, const std::vector<uint32_t>& cmds) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].commands = cmds;
}

void ispSetRange(int channel, uint32_t cmd, const IspRange& range) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].ranges[cmd] = range;
}

void ispSetCorrectRule(int channel, uint32_t cmd, CorrectRule rule) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].rules[cmd] = rule;
}

void ispSetExecStatus(int channel, uint32_t cmd, int32_t status) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].exec[cmd] = status;
}

void ispSetDNState(int channel, int32_t state) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].values[IA_CMD_DN_STATE] = {state};
}

void ispSetSensorCheckAnswer(int channel, int32_t answer) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].checkAnswer = answer;
}

void ispSetVersionText(int channel, const std::string& text) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().channels[channel].version = text;
}

void ispInjectFailure(int channel, uint32_t cmd, int option, int rc) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    std::vector<FailureRule>& rules = isp().failures;
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if (it->channel == channel && it->cmd == cmd && it->option == option) {
            rules.erase(it);
            break;
        }
    }
    if (rc != 0) rules.push_back(FailureRule{channel, cmd, option, rc});
}

void ispClearFailures() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().failures.clear();
}

void ispHold(uint32_t cmd) {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().held.insert(cmd);
}

bool ispWaitUntilHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(detail::stateMutex());
    return holdCv().wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                             [] { return isp().heldCalls > 0; });
}

void ispRelease() {
    std::lock_guard<std::mutex> lock(detail::stateMutex());
    isp().held.clear();
    ++isp().releaseCount;
    holdCv().notify_all();
}

namespace {

bool parseIntAttr(const TiXmlElement* e, const char* name, long& value) {
    const char* text = e->Attribute(name);
    if (text == nullptr) return false;
    char* end = nullptr;
    value = strtol(text, &end, 0);
    return end != text;
}

std::vector<long> parseList(const char* text) {
    std::vector<long> out;
    if (text == nullptr) return out;
    std::istringstream in(text);
    long v;
    while (in >> v) out.push_back(v);
    return out;
}

}  // namespace

bool loadSensorModel(const std::string& path) {
    std::string error;
    return loadSensorModel(path, error);
}

// Loads the XML sensor model (format in HostControls.h and docs/device-tree.md); the path is tried
// under the device root first, then as a host path. The model is applied only when the
// whole document is valid. True when parsed; else false with "PATH: reason" in p_strError.
bool loadSensorModel(const std::string& path, std::string& p_strError) {
    std::string file = hostPath(path);
    struct stat info;
    if (file != path && stat(file.c_str(), &info) != 0) file = path;
    std::string content;
    if (!readRegularFile(file, kMaxModelBytes, content, p_strError, "a sensor model")) {
        p_strError = path + ": " + p_strError;
        return false;
    }
    p_strError = path + ": not a valid sensor model (docs/device-tree.md, \"Sensor model\")";
    TiXmlDocument doc;
    doc.Parse(content.c_str());
    if (doc.Error()) {
        p_strError = path + ": " + doc.ErrorDesc();
        return false;
    }
    const TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::string(root->Value()) != "sensor") return false;

    std::map<int, Channel> model;
    std::map<int, std::set<uint32_t>> rangeSet;
    for (const TiXmlElement* c = root->FirstChildElement("channel"); c; c = c->NextSiblingElement("channel")) {
        long id = 0;
        if (c->Attribute("id") != nullptr && !parseIntAttr(c, "id", id)) return false;
        Channel& ch = model[static_cast<int>(id)];
        for (const TiXmlElement* e = c->FirstChildElement(); e; e = e->NextSiblingElement()) {
            std::string tag = e->Value();
            long cmd = 0, v = 0;
            if (tag == "value") {
                if (!parseIntAttr(e, "cmd", cmd) || !parseIntAttr(e, "v", v)) return false;
                ch.values[static_cast<uint32_t>(cmd)] = {static_cast<int32_t>(v)};
            } else if (tag == "range") {
                if (!parseIntAttr(e, "cmd", cmd)) return false;
                IspRange r;
                if (parseIntAttr(e, "kind", v)) r.kind = static_cast<int32_t>(v);
                if (parseIntAttr(e, "default", v)) r.defaultValue = static_cast<int32_t>(v);
                for (long item : parseList(e->Attribute("items"))) r.items.push_back(static_cast<int32_t>(item));
                ch.ranges[static_cast<uint32_t>(cmd)] = r;
                const char* correct = e->Attribute("correct");
                if (correct != nullptr) {
                    std::string rule = correct;
                    if (rule == "nearest") {
                        ch.rules[static_cast<uint32_t>(cmd)] = CorrectRule::NearestItem;
                    } else if (rule == "keep") {
                        ch.rules[static_cast<uint32_t>(cmd)] = CorrectRule::Keep;
                    } else {
                        return false;
                    }
                }
            } else if (tag == "dnstate") {
                if (!parseIntAttr(e, "v", v)) return false;
                ch.values[IA_CMD_DN_STATE] = {static_cast<int32_t>(v)};
            } else if (tag == "version") {
                const char* text = e->Attribute("text");
                ch.version = text ? text : "";
            } else if (tag == "check") {
                if (!parseIntAttr(e, "answer", v)) return false;
                ch.checkAnswer = static_cast<int32_t>(v);
            } else if (tag == "commands") {
                ch.commands.clear();
                for (long item : parseList(e->Attribute("list"))) ch.commands.push_back(static_cast<uint32_t>(item));
            } else if (tag == "exec") {
                if (!parseIntAttr(e, "cmd", cmd) || !parseIntAttr(e, "status", v)) return false;
                ch.exec[static_cast<uint32_t>(cmd)] = static_cast<int32_t>(v);
            } else {
                return false;
            }
        }
    }

    std::lock_guard<std::mutex> lock(detail::stateMutex());
    for (auto& entry : model) {
        Channel& target = isp().channels[entry.first];
        Channel& src = entry.second;
        for (auto& v : src.values) target.values[v.first] = v.second;
        for (auto& r : src.ranges) target.ranges[r.first] = r.second;
        for (auto& r : src.rules) target.rules[r.first] = r.second;
        for (auto& x : src.exec) target.exec[x.first] = x.second;
        if (!src.commands.empty()) target.commands = src.commands;
        if (!src.version.empty()) target.version = src.version;
        target.checkAnswer = src.checkAnswer;
    }
    return true;
}

}  // namespace host

// The ISP control call of the host: holds the call while its command is held, applies
// an injected failure (rc, no effect) or the model, and records the call in the trace.
int ia_ioctrl_v2(int channel, ia_cmd_e cmd, int option, void* data) {
    using namespace host;
    uint32_t command = static_cast<uint32_t>(cmd);
    int rc = 0;
    {
        std::unique_lock<std::mutex> lock(detail::stateMutex());
        IspState& s = isp();
        if (s.held.count(command) != 0) {
            uint64_t seen = s.releaseCount;
            ++s.heldCalls;
            holdCv().notify_all();
            holdCv().wait(lock, [&] { return isp().releaseCount != seen; });
            --isp().heldCalls;
        }
        if (data == nullptr) {
            rc = -1;
        } else if (!matchFailure(channel, command, option, rc)) {
            rc = applyCall(channel, command, option, data);
        }
    }
    if (!traceEnabled()) return rc;
    TraceEvent event;
    event.kind = TraceEvent::Isp;
    event.channel = channel;
    event.cmd = command;
    event.option = option;
    event.rc = rc;
    if (data != nullptr) event.words = readWords(data, callBytes(command, option));
    event.value = event.words.empty() ? 0 : event.words[0];
    detail::recordEvent(event);
    return rc;
}
