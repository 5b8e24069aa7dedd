// Host parsers: machine information (INI), module configuration (XML), string splitting.
#include <tinyxml.h>

#include <cstdlib>
#include <sstream>

#include "HostInternal.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "StringHandler.h"

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

}  // namespace

// Reads the INI machine information file (device path, see docs/device-tree.md): keys deviceType,
// hardwareModel, hardwareCode in section [machine] (or before any section).
// True when the file was read and deviceType holds a number.
bool SystemInfoParser::parseMachineInfo(const std::string& path, MachineInfo& info) {
    std::string content;
    if (!host::detail::readDeviceFile(path, content)) return false;
    std::istringstream in(content);
    std::string line, section;
    bool haveType = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            continue;
        }
        if (!section.empty() && section != "machine") continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (key == "deviceType") {
            int type = 0;
            if (parseInt(value, type)) {
                info.setDeviceType(type);
                haveType = true;
            }
        } else if (key == "hardwareModel") {
            info.setHardwareModel(value);
        } else if (key == "hardwareCode") {
            info.setHardwareCode(value);
        }
    }
    return haveType;
}

// Parses the module configuration document (device path, see docs/device-tree.md) and appends one
// entry per <module> whose non-empty hardwareModel/hardwareCode attributes equal the
// given ones. True when the document was read and parsed (even with no match).
bool ModuleConfigureParser::parse(const std::string& path, const std::string& hardwareModel,
                                  const std::string& hardwareCode, std::list<ModuleConfigure>& modules) {
    std::string content;
    if (!host::detail::readDeviceFile(path, content)) return false;
    TiXmlDocument doc;
    doc.Parse(content.c_str());
    if (doc.Error()) return false;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::string(root->Value()) != "moduleConfig") return false;
    for (TiXmlElement* m = root->FirstChildElement("module"); m != nullptr; m = m->NextSiblingElement("module")) {
        const char* model = m->Attribute("hardwareModel");
        const char* code = m->Attribute("hardwareCode");
        if (model != nullptr && *model != '\0' && hardwareModel != model) continue;
        if (code != nullptr && *code != '\0' && hardwareCode != code) continue;
        ModuleConfigure entry;
        int id = 0;
        const char* idText = m->Attribute("id");
        if (idText != nullptr) parseInt(trim(idText), id);
        entry.setModuleId(id);
        const char* parameters = m->Attribute("parameters");
        const char* detail = m->Attribute("detail");
        entry.setParameters(parameters ? parameters : "");
        entry.setDetail(detail ? detail : "");
        modules.push_back(entry);
    }
    return true;
}

// Appends the pieces of text between separators, in order. Empty pieces are kept
// ("1,,2" gives "1", "", "2"; "1," gives "1", ""); an empty text gives no pieces;
// an empty separator gives the whole text as one piece.
void StringHandler::split(const std::string& text, std::vector<std::string>& pieces, const std::string& separator) {
    if (text.empty()) return;
    if (separator.empty()) {
        pieces.push_back(text);
        return;
    }
    size_t start = 0;
    while (true) {
        size_t pos = text.find(separator, start);
        if (pos == std::string::npos) {
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, pos - start));
        start = pos + separator.size();
    }
}
