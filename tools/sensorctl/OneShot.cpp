// The one-shot options of sensorctl, answered as v4l2-ctl answers its own.
#include "OneShot.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <sstream>
#include <nlohmann/json.hpp>

#include "Console.h"
#include "Controls.h"
#include "DeviceTree.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorCatalogue.h"
#include "ToolNames.h"

namespace sensorctl {

namespace {

std::vector<std::string> splitCommas(const std::string& p_strText) {
    std::vector<std::string> parts;
    std::istringstream in(p_strText);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// A control's name as v4l2-ctl writes them: "WhiteBalanceMode" as
// "white_balance_mode" (names are matched without case and "_", so it names
// the control again); a control without a display name by its key name.
std::string v4l2Name(const std::string& p_strName, u32 p_nKey) {
    std::string name = p_strName;
    if (name.empty()) {
        const char* key = toolnames::keyName(p_nKey);
        if (key == nullptr) return std::to_string(static_cast<int32_t>(p_nKey));
        name = key;
        if (name.compare(0, 4, "KEY_") == 0) name.erase(0, 4);
    }
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool upper = isupper(c) != 0;
        if (upper && i > 0 &&
            (islower(static_cast<unsigned char>(name[i - 1])) != 0 ||
             isdigit(static_cast<unsigned char>(name[i - 1])) != 0))
            out += '_';
        out += c == ' ' ? '_' : static_cast<char>(tolower(c));
    }
    return out;
}

void errorLine(const std::string& p_strText) { fprintf(stderr, "sensorctl: %s\n", p_strText.c_str()); }

// An error of a reply on standard error: refused, or a failed result with its meaning.
bool reportFailure(const std::string& p_strWhat, const Reply& p_stReply) {
    for (const std::string& warning : p_stReply.warnings) {
        std::string line = p_strWhat;
        line += ": warning: ";
        line += warning;
        errorLine(line);
    }
    if (!p_stReply.ok) {
        errorLine(p_strWhat + ": " + p_stReply.text);
        return true;
    }
    if (p_stReply.failed) {
        errorLine(p_strWhat + ": " + p_stReply.meaning);
        return true;
    }
    return false;
}

// The type of a control in v4l2-ctl's words.
std::string typeWord(const SensorControl& p_stControl) {
    if (!p_stControl.vecMenu.empty() || p_stControl.strType == "combo") return "menu";
    if (p_stControl.strType == "switch") return "bool";
    if (p_stControl.strType == "slider" || p_stControl.strType == "spin") return "int";
    return p_stControl.strType.empty() ? "int" : p_stControl.strType;
}

// "                     brightness 0x00000022 (int)    : min=0 max=100 step=1 default=50 value=50".
std::string controlRow(const SensorControl& c) {
    char head[96];
    const std::string type = "(" + typeWord(c) + ")";
    snprintf(head, sizeof head, "%31s 0x%08x %-8s: ", v4l2Name(c.strName, c.nKey).c_str(), c.nKey, type.c_str());
    std::string row = head;
    if (!c.vecMenu.empty()) {
        row +=
            "min=" + std::to_string(c.vecMenu.front().nIndex) + " max=" + std::to_string(c.vecMenu.back().nIndex) + " ";
    } else if (c.bHasRange) {
        row += "min=" + std::to_string(c.nMin) + " max=" + std::to_string(c.nMax) +
               " step=" + std::to_string(c.nStep > 0 ? c.nStep : 1) + " ";
    }
    row += "default=" + std::to_string(c.nFactory);
    if (c.stCurrent.bHeld) row += " value=" + std::to_string(c.stCurrent.nValue);
    return row;
}

// The trimmed style's tabs: the heading of each ("Image Controls", from the
// tab's name or key) and the tab of each key (the first that holds it).
void styleTabs(const std::string& p_strStyle, std::vector<std::string>& p_vecHeadings,
               std::map<u32, size_t>& p_mapTab) {
    TiXmlDocument doc;
    doc.Parse(p_strStyle.c_str());
    const TiXmlElement* root = doc.RootElement();
    for (const TiXmlElement* tab = root != nullptr ? root->FirstChildElement("tab") : nullptr; tab != nullptr;
         tab = tab->NextSiblingElement("tab")) {
        const char* name = tab->Attribute("name");
        if (name == nullptr) name = tab->Attribute("key");
        std::string heading = name != nullptr && *name != '\0' ? name : "Tab " + std::to_string(p_vecHeadings.size());
        heading[0] = static_cast<char>(toupper(static_cast<unsigned char>(heading[0])));
        p_vecHeadings.push_back(heading + " Controls");
        for (const TiXmlElement* item = tab->FirstChildElement(); item != nullptr; item = item->NextSiblingElement()) {
            const char* id = item->Attribute("id");
            if (id == nullptr || item->Attribute("value") == nullptr) continue;
            p_mapTab.emplace(static_cast<u32>(strtoul(id, nullptr, 10)), p_vecHeadings.size() - 1);
        }
    }
}

// -l and -L: the controls under the headings of the style's tabs, in the
// catalogue's order within each; -L with the items of each menu under it.
bool printList(Session& s, bool p_bMenus) {
    SensorCatalogue catalogue;
    if (!s.controller().getControls(catalogue)) {
        errorLine("no catalogue (the store is not built)");
        return false;
    }
    std::vector<std::string> headings;
    std::map<u32, size_t> tabOf;
    {
        QuietLookup quiet;
        styleTabs(s.controller().getUIStyleFile(), headings, tabOf);
    }
    headings.push_back("Other Controls");  // controls that no tab holds
    std::string out;
    for (size_t t = 0; t < headings.size(); ++t) {
        std::string rows;
        for (const SensorControl& c : catalogue.vecControls) {
            auto it = tabOf.find(c.nKey);
            if ((it != tabOf.end() ? it->second : headings.size() - 1) != t) continue;
            rows += controlRow(c) + "\n";
            if (!p_bMenus) continue;
            for (const SensorMenuItem& item : c.vecMenu)
                rows += "\t\t\t\t" + std::to_string(item.nIndex) + ": " + item.strName + "\n";
        }
        if (!rows.empty()) out += "\n" + headings[t] + "\n\n" + rows;
    }
    printOwnLines(out);
    return true;
}

// --get-ctrl: "brightness: 50" for each control, an error for each that fails.
int printGet(Session& s, const std::string& p_strList) {
    int errors = 0;
    for (const std::string& word : splitCommas(p_strList)) {
        const Reply r = s.execute("get " + word);
        if (reportFailure(word, r)) {
            ++errors;
            continue;
        }
        const nlohmann::json& value = r.data["values"][0];
        printOwnLines(v4l2Name(value["name"].get<std::string>(), value["id"].get<u32>()) + ": " +
                      std::to_string(value["value"].get<int>()) + "\n");
    }
    return errors;
}

}  // namespace

std::vector<std::string> oneShotCommands(const OneShot& p_stShot) {
    switch (p_stShot.eKind) {
        case OneShot::kList:
            return {"list --brief"};
        case OneShot::kListMenus:
            return {"list"};
        case OneShot::kGet: {
            std::string command = "get";
            for (const std::string& word : splitCommas(p_stShot.strValue)) command += " " + word;
            return {command};
        }
        case OneShot::kSet:
            return {"set " + p_stShot.strValue};
        case OneShot::kAll:
            return {"status", "show"};
        case OneShot::kSnapshot:
            return {"snapshot " + p_stShot.strValue};
        case OneShot::kDevices:
            return {"echo " + std::string("devices: see sensorctl --list-devices")};
    }
    return {};
}

std::vector<std::string> malformedPairs(const std::string& p_strPairs) {
    std::vector<std::string> lines;
    for (const std::string& part : splitCommas(p_strPairs)) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == part.size())
            lines.push_back("--set-ctrl: \"" + part + "\" is not NAME=VALUE; nothing was set");
    }
    return lines;
}

std::vector<std::string> deviceLines() {
    MachineInfo info;
    std::list<ModuleConfigure> modules;
    const bool parsed = devicetree::machineModules(info, modules);
    std::vector<std::string> lines;
    lines.push_back((info.getHardwareModel().empty() ? std::string("unknown machine") : info.getHardwareModel()) +
                    " (hardware code " + info.getHardwareCode() + ", device type " +
                    std::to_string(info.getDeviceType()) + (parsed ? "" : "; machine information unreadable") + "):");
    bool first = true;
    for (const ModuleConfigure& module : modules) {
        lines.push_back("\tmodule " + std::to_string(module.getModuleId()) + " " + module.getDetail() +
                        (first ? "  (in use: init starts from it)" : ""));
        first = false;
    }
    if (modules.empty()) lines.push_back("\tno module of the module configuration fits this machine");
    const bool thermal = !modules.empty() && modules.front().getDetail().find("(thermal=1)") != std::string::npos;
    lines.push_back(std::string("\tcameras: 1 (visible)") + (thermal ? ", 2 (thermal)" : ""));
    return lines;
}

int runOneShots(Session& s, const std::vector<OneShot>& p_vecShots, const OneShotTree& p_stTree) {
    bool needsChannel = false;
    for (const OneShot& shot : p_vecShots) needsChannel |= shot.eKind != OneShot::kDevices;
    if (needsChannel) {
        const Reply init = s.execute("init");
        if (reportFailure("init", init)) return 1;
    }
    int errors = 0;
    bool setDone = false;
    for (const OneShot& shot : p_vecShots) {
        switch (shot.eKind) {
            case OneShot::kList:
            case OneShot::kListMenus:
                if (!printList(s, shot.eKind == OneShot::kListMenus)) ++errors;
                break;
            case OneShot::kGet:
                errors += printGet(s, shot.strValue);
                break;
            case OneShot::kSet: {
                const std::vector<std::string> malformed = malformedPairs(shot.strValue);
                for (const std::string& line : malformed) errorLine(line);
                if (!malformed.empty()) {
                    ++errors;
                    break;
                }
                if (reportFailure("--set-ctrl=" + shot.strValue, s.execute("set " + shot.strValue))) {
                    ++errors;
                } else {
                    setDone = true;
                }
                break;
            }
            case OneShot::kAll: {
                for (const char* command : {"status", "show"}) {
                    const Reply r = s.execute(command);
                    if (reportFailure(command, r)) {
                        ++errors;
                        continue;
                    }
                    std::string out = r.text + "\n";
                    for (const std::string& line : r.lines) out += line + "\n";
                    printOwnLines(out);
                }
                break;
            }
            case OneShot::kSnapshot: {
                const Reply r = s.execute("snapshot " + shot.strValue);
                if (reportFailure("--snapshot", r)) {
                    ++errors;
                } else {
                    printOwnLines(r.text + "\n");
                }
                break;
            }
            case OneShot::kDevices: {
                std::string out;
                for (const std::string& line : deviceLines()) out += line + "\n";
                printOwnLines(out);
                break;
            }
        }
    }
    if (setDone) {
        // As the camera application keeps a value it sets: recorded, then saved.
        if (p_stTree.bKept) {
            if (reportFailure("saving the values set (flush)", s.execute("flush"))) ++errors;
        } else {
            errorLine(
                "the values set are not kept: the tree is a temporary copy of the sample, removed at the end "
                "(--root DIR or --keep keeps them)");
        }
    }
    return errors;
}

}  // namespace sensorctl
