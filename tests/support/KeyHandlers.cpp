// The controller's key handlers by name.
#include "KeyHandlers.h"

#include <gtest/gtest.h>

#include <map>

namespace testsupport {

namespace {
const char kNamePrefix[] = "&ISensorController::";
}

KeyHandler keyHandlerNamed(const std::string& name) {
    static const std::map<std::string, KeyHandler> s_mapHandlers = {
        {"doIaCmd", &ISensorController::doIaCmd},   {"doIaCmd_User", &ISensorController::doIaCmd_User},
        {"doHwdr", &ISensorController::doHwdr},     {"doImageAdjust", &ISensorController::doImageAdjust},
        {"doDIS", &ISensorController::doDIS},       {"doIaCmd_PanoTuning", &ISensorController::doIaCmd_PanoTuning},
        {"doMirror", &ISensorController::doMirror}, {"doBeaway", &ISensorController::doBeaway},
        {"doDNThr", &ISensorController::doDNThr},   {"doDNTime", &ISensorController::doDNTime},
    };
    if (name.empty()) return nullptr;
    auto it = s_mapHandlers.find(name);
    if (it != s_mapHandlers.end()) return it->second;
    ADD_FAILURE() << "unknown handler " << name;
    return nullptr;
}

KeyHandler keyHandlerOfRow(const keycmd& row) {
    const std::string name = row.func_name;
    if (name == "NULL") return nullptr;
    if (name.compare(0, sizeof kNamePrefix - 1, kNamePrefix) != 0) {
        ADD_FAILURE() << "unknown handler " << name;
        return nullptr;
    }
    return keyHandlerNamed(name.substr(sizeof kNamePrefix - 1));
}

}  // namespace testsupport
