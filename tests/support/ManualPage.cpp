// Manual page entries and help options, for keeping the two in step.
#include "ManualPage.h"

#include <cstring>
#include <sstream>

namespace testsupport {

std::string plainRoff(std::string p_strText) {
    for (const char* font : {"\\fB", "\\fI", "\\fR", "\\fP", "\\&"}) {
        for (size_t at = p_strText.find(font); at != std::string::npos; at = p_strText.find(font))
            p_strText.erase(at, strlen(font));
    }
    for (size_t at = p_strText.find("\\-"); at != std::string::npos; at = p_strText.find("\\-"))
        p_strText.replace(at, 2, "-");
    return p_strText;
}

std::vector<std::string> manEntries(const std::string& p_strPage, const std::string& p_strSection) {
    std::vector<std::string> heads;
    std::istringstream in(p_strPage);
    std::string line;
    bool inSection = false, afterTP = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, ".SH ") == 0)
            inSection = line == ".SH " + p_strSection;
        else if (inSection && afterTP)
            heads.push_back(plainRoff(line));
        afterTP = inSection && line == ".TP";
    }
    return heads;
}

std::vector<std::string> manOptions(const std::string& p_strPage) {
    std::vector<std::string> names;
    for (const std::string& head : manEntries(p_strPage, "OPTIONS")) names.push_back(head.substr(0, head.find(' ')));
    return names;
}

std::vector<std::string> helpOptions(const std::string& p_strHelp) {
    std::vector<std::string> names;
    std::istringstream in(p_strHelp);
    std::string line;
    bool inOptions = false;
    while (std::getline(in, line)) {
        if (line == "options:") {
            inOptions = true;
        } else if (inOptions && line.empty()) {
            inOptions = false;
        } else if (inOptions && line.compare(0, 3, "  -") == 0) {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return names;
}

}  // namespace testsupport
