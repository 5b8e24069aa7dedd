// The key list and the keyless ISP commands, by name.
#include "ToolNames.h"

#include <cctype>

#include "SensorKeys.h"
#include "ia_ioctrl.h"

namespace toolnames {

namespace {

const ListedKey kListedKeys[] = {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) {key, ia_cmd, #name},
#include "SensorKeys.def"
};

const OwnCommand kOwnCommands[] = {
    {IA_CMD_DN_STATE, "DayNightState", "day/night state"},
    {IA_CMD_PTZ_RUN_STATE, "PtzRunState", "pan/tilt run state"},
    {IA_CMD_AF_STATISTIC, "AfStatistic", "focus statistic"},
    {SNS_VIDEO_WDR_CHANGING, "WdrChanging", "WDR change"},
    {IA_CMD_CAMERA_VERSION, "CameraVersion", "camera version"},
    {IA_CMD_SENSOR_CHECK, "SensorCheck", "sensor check"},
    {IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "CommandList", "command list"},
};

// A name as compared: lower case, without the blanks and "_" that part its words.
std::string folded(const std::string& p_strName) {
    std::string out;
    for (char c : p_strName) {
        if (c != '_' && c != ' ') out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

const ListedKey* listedKeys(size_t& p_nCount) {
    p_nCount = sizeof kListedKeys / sizeof kListedKeys[0];
    return kListedKeys;
}

const char* keyName(uint32_t p_nKey) {
    for (const ListedKey& k : kListedKeys) {
        if (k.nKey == p_nKey) return k.szName;
    }
    return nullptr;
}

bool keyOfCommand(uint32_t p_nCmd, uint32_t& p_nKey) {
    for (const ListedKey& k : kListedKeys) {
        // Keys whose command is 0 send nothing to the ISP.
        if (k.nCmd != 0 && k.nCmd == p_nCmd) {
            p_nKey = k.nKey;
            return true;
        }
    }
    return false;
}

const OwnCommand* ownCommand(uint32_t p_nCmd) {
    for (const OwnCommand& c : kOwnCommands) {
        if (c.nCmd == p_nCmd) return &c;
    }
    return nullptr;
}

bool sameControlName(const std::string& p_strA, const std::string& p_strB) { return folded(p_strA) == folded(p_strB); }

}  // namespace toolnames
