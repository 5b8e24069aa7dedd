// Sensor model rules: what the host ISP reports of the model, and whether the
// style offers what it reports.
#include "ModelRules.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "StyleRules.h"

namespace sensorlint {

namespace {

// What the ISP reports at most (its records' sizes).
const size_t kMaxCommands = 16;
const size_t kMaxItems = 64;

// A number as the host reads it: strtol with base 0, at least one character used.
bool hostNumber(const char* p_szText, long& p_nValue) {
    if (p_szText == nullptr) return false;
    char* end = nullptr;
    p_nValue = strtol(p_szText, &end, 0);
    return end != p_szText;
}

// A number written out whole (decimal or 0x hexadecimal, nothing after it).
bool wholeNumber(const char* p_szText) {
    if (p_szText == nullptr) return false;
    char* end = nullptr;
    strtol(p_szText, &end, 0);
    return end != p_szText && *end == '\0';
}

// A blank-separated list as the host reads it; p_strRest gets the text where
// reading stopped ("" when the whole list was read).
std::vector<long> hostList(const char* p_szText, std::string& p_strRest) {
    std::vector<long> out;
    p_strRest.clear();
    if (p_szText == nullptr) return out;
    std::istringstream in(p_szText);
    long v = 0;
    while (in >> v) out.push_back(v);
    if (!in.eof()) {
        in.clear();
        std::string rest;
        std::getline(in, rest);
        size_t b = rest.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) p_strRest = rest.substr(b);
    }
    return out;
}

// Why the host refuses an element of the model ("" when it does not).
std::string refusal(const TiXmlElement* p_pElement) {
    const std::string tag = p_pElement->Value();
    long v = 0;
    auto need = [&](const char* p_szName) {
        return hostNumber(p_pElement->Attribute(p_szName), v) ? std::string()
                                                              : "<" + tag + "> needs a number in " + p_szName;
    };
    std::string why;
    if (tag == "value") {
        if ((why = need("cmd")).empty()) why = need("v");
    } else if (tag == "range") {
        why = need("cmd");
        const char* correct = p_pElement->Attribute("correct");
        if (why.empty() && correct != nullptr && strcmp(correct, "nearest") != 0 && strcmp(correct, "keep") != 0)
            why = "correct is '" + std::string(correct) + "', not nearest or keep";
    } else if (tag == "dnstate") {
        why = need("v");
    } else if (tag == "check") {
        why = need("answer");
    } else if (tag == "exec") {
        if ((why = need("cmd")).empty()) why = need("status");
    } else if (tag != "version" && tag != "commands") {
        why = "unknown element <" + tag + ">";
    }
    return why;
}

std::string quoted(const std::string& p_strText) { return "'" + p_strText + "'"; }

// The elements of a page that carry the command's id, as the trimming finds
// them: a match is handled and not searched further, others are searched.
void findSettings(const TiXmlElement* p_pElement, uint32_t p_nId, std::vector<const TiXmlElement*>& p_vecOut) {
    const char* id = p_pElement->Attribute("id");
    if (id != nullptr && static_cast<uint32_t>(atoi(id)) == p_nId) {
        p_vecOut.push_back(p_pElement);
        return;
    }
    for (const TiXmlElement* e = p_pElement->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        findSettings(e, p_nId, p_vecOut);
}

std::vector<int32_t> asInts(const std::vector<long>& p_vecValues) {
    std::vector<int32_t> out;
    out.reserve(p_vecValues.size());
    for (long v : p_vecValues) out.push_back(static_cast<int32_t>(v));
    return out;
}

}  // namespace

std::vector<uint32_t> ModelChannel::reported() const {
    return std::vector<uint32_t>(commands.begin(), commands.begin() + std::min(commands.size(), kMaxCommands));
}

SensorModel::SensorModel(const TiXmlDocument& p_objDoc) : m_pRoot(p_objDoc.RootElement()) {
    if (m_pRoot == nullptr) return;
    for (const TiXmlElement* c = m_pRoot->FirstChildElement("channel"); c != nullptr;
         c = c->NextSiblingElement("channel")) {
        long id = 0;
        hostNumber(c->Attribute("id"), id);
        ModelChannel& ch = m_mapChannels[static_cast<int>(id)];
        for (const TiXmlElement* e = c->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            std::string rest;
            long v = 0;
            if (strcmp(e->Value(), "commands") == 0) {
                ch.commands.clear();
                for (long cmd : hostList(e->Attribute("list"), rest)) ch.commands.push_back(static_cast<uint32_t>(cmd));
                ch.commandsAt = e;
            } else if (strcmp(e->Value(), "range") == 0 && hostNumber(e->Attribute("cmd"), v)) {
                ModelRange range;
                long d = 0;
                if (hostNumber(e->Attribute("default"), d)) range.defaultValue = static_cast<int32_t>(d);
                range.items = asInts(hostList(e->Attribute("items"), rest));
                range.at = e;
                ch.ranges[static_cast<uint32_t>(v)] = range;
            }
        }
    }
}

const ModelChannel* SensorModel::channel(int p_nIspChannel) const {
    auto it = m_mapChannels.find(p_nIspChannel);
    return it != m_mapChannels.end() ? &it->second : nullptr;
}

void checkSensorModel(const TiXmlDocument& p_objDoc, const SensorModel& p_objModel, bool p_bHostLoaded,
                      Faults& p_vecFaults, FlaggedCommands& p_setFlagged) {
    const TiXmlElement* root = p_objDoc.RootElement();
    if (!p_bHostLoaded) {
        const TiXmlElement* at = root;
        std::string why;
        if (root == nullptr) {
            why = "no root element";
        } else if (strcmp(root->Value(), "sensor") != 0) {
            why = "the root element is <" + std::string(root->Value()) + ">, not <sensor>";
        }
        for (const TiXmlElement* c = root != nullptr && why.empty() ? root->FirstChildElement("channel") : nullptr;
             c != nullptr && why.empty(); c = c->NextSiblingElement("channel")) {
            long id = 0;
            if (c->Attribute("id") != nullptr && !hostNumber(c->Attribute("id"), id)) {
                at = c;
                why = "channel id is not a number";
            }
            for (const TiXmlElement* e = c->FirstChildElement(); e != nullptr && why.empty();
                 e = e->NextSiblingElement())
                if (!(why = refusal(e)).empty()) at = e;
        }
        p_vecFaults.push_back(faultAt(
            kRuleModelRanges, at,
            "the host platform refuses the model" + (why.empty() ? "" : ": " + why) + " (nothing of it is applied)"));
    }
    // Texts the host reads only in part.
    for (const TiXmlElement* c = root != nullptr ? root->FirstChildElement("channel") : nullptr; c != nullptr;
         c = c->NextSiblingElement("channel")) {
        for (const TiXmlElement* e = c->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            std::string rest;
            if (strcmp(e->Value(), "commands") == 0) {
                hostList(e->Attribute("list"), rest);
                if (!rest.empty()) {
                    p_vecFaults.push_back(faultAt(kRuleModelRanges, e,
                                                  "the command list stops being numbers at " + quoted(rest) +
                                                      ": the host reads the commands before it"));
                }
            } else if (strcmp(e->Value(), "range") == 0) {
                hostList(e->Attribute("items"), rest);
                if (!rest.empty()) {
                    p_vecFaults.push_back(faultAt(
                        kRuleModelRanges, e,
                        "the items stop being numbers at " + quoted(rest) + ": the host reads the items before it"));
                }
                const char* d = e->Attribute("default");
                if (d != nullptr && !wholeNumber(d))
                    p_vecFaults.push_back(faultAt(kRuleModelRanges, e, "default " + quoted(d) + " is not a number"));
            }
        }
    }
    for (const auto& entry : p_objModel.channels()) {
        const int nChannel = entry.first;
        const ModelChannel& ch = entry.second;
        const std::string where = "ISP channel " + std::to_string(nChannel) + ": ";
        if (ch.commands.size() > kMaxCommands) {
            std::string lost;
            for (size_t i = kMaxCommands; i < ch.commands.size(); ++i)
                lost += (lost.empty() ? "" : ", ") + std::to_string(ch.commands[i]);
            std::string text = where + std::to_string(ch.commands.size());
            text += " commands listed, the ISP reports the first 16: ";
            text += lost;
            text += " are never trimmed";
            p_vecFaults.push_back(faultAt(kRuleModelRanges, ch.commandsAt, text));
        }
        for (uint32_t cmd : ch.reported()) {
            if (ch.ranges.count(cmd) != 0) continue;
            p_vecFaults.push_back(faultAt(kRuleModelRanges, ch.commandsAt,
                                          where + "command " + std::to_string(cmd) +
                                              " is listed without a range: its range query fails at every trimming"));
            p_setFlagged.insert({nChannel, cmd});
        }
        for (const auto& r : ch.ranges) {
            const ModelRange& range = r.second;
            const std::string command = where + "command " + std::to_string(r.first);
            if (range.items.size() > kMaxItems) {
                p_vecFaults.push_back(faultAt(
                    kRuleModelRanges, range.at,
                    command + " has " + std::to_string(range.items.size()) + " items, the ISP reports the first 64"));
            }
            std::vector<int32_t> items(range.items.begin(),
                                       range.items.begin() + std::min(range.items.size(), kMaxItems));
            if (!items.empty() && std::find(items.begin(), items.end(), range.defaultValue) == items.end()) {
                p_vecFaults.push_back(faultAt(kRuleModelRanges, range.at,
                                              command + ": default " + std::to_string(range.defaultValue) +
                                                  " is not among its items (" + numberList(items) + ")"));
                p_setFlagged.insert({nChannel, r.first});
            }
        }
    }
}

void checkItemsOffered(const SensorModel& p_objModel, int p_nIspChannel, const TiXmlDocument& p_objPage,
                       const std::string& p_strPage, Faults& p_vecFaults, FlaggedCommands& p_setFlagged,
                       std::vector<OfferedGap>* p_pGaps) {
    const ModelChannel* ch = p_objModel.channel(p_nIspChannel);
    const TiXmlElement* root = p_objPage.RootElement();
    if (ch == nullptr || root == nullptr) return;
    for (uint32_t cmd : ch->reported()) {
        auto r = ch->ranges.find(cmd);
        if (r == ch->ranges.end()) continue;
        std::vector<int32_t> items(r->second.items.begin(),
                                   r->second.items.begin() + std::min(r->second.items.size(), kMaxItems));
        std::vector<const TiXmlElement*> settings;
        findSettings(root, cmd, settings);
        for (const TiXmlElement* s : settings) {
            std::vector<int32_t> offered;
            for (const TiXmlElement* o = s->FirstChildElement(); o != nullptr; o = o->NextSiblingElement())
                if (o->Attribute("index") != nullptr) offered.push_back(atoi(o->Attribute("index")));
            if (offered.empty()) continue;  // not a menu: the trimming sets its value only
            std::vector<int32_t> missing;
            for (int32_t item : items)
                if (std::find(offered.begin(), offered.end(), item) == offered.end()) missing.push_back(item);
            std::string command = "command " + std::to_string(cmd);
            std::string reason;
            if (items.empty()) {
                reason = command + " lists no items: the trimming deletes every option of setting " +
                         std::to_string(cmd) + " (an empty menu)";
            } else if (missing.size() == items.size()) {
                reason = "none of the items (" + numberList(items) + ") of " + command +
                         " is an index the style offers (" + numberList(offered) +
                         "): the trimming leaves an empty menu";
            } else if (!missing.empty()) {
                reason = "items " + numberList(missing) + " of " + command + " are not indexes the style offers (" +
                         numberList(offered) + "): those values of the sensor have no menu entry";
            }
            if (reason.empty()) continue;
            Fault fault = faultAt(kRuleModelItemsOffered, r->second.at, p_strPage + reason);
            fault.subject = cmd;
            p_vecFaults.push_back(fault);
            p_setFlagged.insert({p_nIspChannel, cmd});
            if (p_pGaps != nullptr) {
                OfferedGap gap;
                gap.command = cmd;
                gap.setting = s;
                gap.missing = items.empty() ? std::vector<int32_t>() : missing;
                gap.emptyMenu = items.empty() || missing.size() == items.size();
                gap.range = r->second.at;
                p_pGaps->push_back(gap);
            }
        }
    }
}

}  // namespace sensorlint
