// The UI description file commands of sensorctl: the trimmed style, the common and language files.
#include <tinyxml.h>

#include "CommandSupport.h"
#include "ISensorController.h"

namespace sensorctl {

namespace {

using C = ISensorController;

// Collects the elements whose "id" is the wanted one, in document order.
void collectById(TiXmlElement* element, int id, std::vector<TiXmlElement*>& found) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        const char* text = element->Attribute("id");
        int value = 0;
        if (text != nullptr && toInt(text, value) && value == id) {
            found.push_back(element);
        } else {
            collectById(element->FirstChildElement(), id, found);
        }
    }
}

Reply cmdStyle(Session& s, const Args& a) {
    int id = 0;
    if (a.size() > 1 || (a.size() == 1 && !toInt(a[0], id))) return fail("expected [ID]");
    std::string style = s.controller().getUIStyleFile();
    if (a.size() == 0) {
        Reply r = done(num(static_cast<long long>(style.size())) + " bytes");
        r.lines = textLines(style);
        return r;
    }
    TiXmlDocument doc;
    doc.Parse(style.c_str());
    if (doc.Error()) return fail("the style does not parse: " + std::string(doc.ErrorDesc()));
    std::vector<TiXmlElement*> found;
    collectById(doc.RootElement(), id, found);
    Reply r = done(num(static_cast<long long>(found.size())) + " element(s) with id " + num(id));
    for (TiXmlElement* element : found) {
        TiXmlPrinter printer;
        printer.SetIndent("  ");
        element->Accept(&printer);
        for (const std::string& line : textLines(printer.Str())) r.lines.push_back(line);
    }
    return r;
}

template <std::string (ISensorController::*Get)(int)>
Reply cmdUiFile(Session& s, const Args& a) {
    int language = 0;
    if (a.size() != 1 || !toInt(a[0], language)) return fail("expected LANGUAGE");
    std::string text = (s.controller().*Get)(language);
    Reply r = done(num(static_cast<long long>(text.size())) + " bytes");
    r.lines = textLines(text);
    return r;
}

const Command kCommands[] = {
    {"style", "[ID]", "getUIStyleFile: the trimmed style, or only its elements with id ID", cmdStyle, false},
    {"common", "LANGUAGE", "getUICommonFile", cmdUiFile<&C::getUICommonFile>, false},
    {"language", "LANGUAGE", "getUILanguageFile", cmdUiFile<&C::getUILanguageFile>, false},
};

}  // namespace

CommandSection uiFileCommands() { return {"UI description files", kCommands, sizeof kCommands / sizeof kCommands[0]}; }

}  // namespace sensorctl
