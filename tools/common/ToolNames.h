// The names the host tools show for keys and ISP commands: the key list's
// KEY_ names with the ISP command each key sends, and the ISP commands and
// video notifications the library uses without a key of their own. One table
// for sensorctl's trace, the workbench's feed and the tools' look-ups.
//
// Threads: any; the tables are constant.
#ifndef TOOLS_COMMON_TOOLNAMES_H
#define TOOLS_COMMON_TOOLNAMES_H

#include <cstdint>
#include <string>

namespace toolnames {

// One row of the key list (include/SensorKeys.def).
struct ListedKey {
    uint32_t nKey;
    uint32_t nCmd;       // the ISP command its handler sends
    const char* szName;  // "KEY_BRIGHTNESS"
};

// An ISP command or video notification that is no key's.
struct OwnCommand {
    uint32_t nCmd;
    const char* szName;         // "DayNightState"
    const char* szDescription;  // "day/night state"
};

// The rows of the key list, in its order, and their count.
const ListedKey* listedKeys(size_t& p_nCount);

// The KEY_ name of a key; null for a key that is not in the list.
const char* keyName(uint32_t p_nKey);
// The key of the list whose handler sends ISP command p_nCmd; false when none does.
bool keyOfCommand(uint32_t p_nCmd, uint32_t& p_nKey);
// The command without a key numbered p_nCmd; null when there is none.
const OwnCommand* ownCommand(uint32_t p_nCmd);

// Whether two names are the same control name: letters in any case, the
// blanks and "_" between words left out ("white_balance_mode" is
// "WhiteBalanceMode", "key_gamma" is "KEY_GAMMA").
bool sameControlName(const std::string& p_strA, const std::string& p_strB);

}  // namespace toolnames

#endif
