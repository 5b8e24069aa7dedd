// The channel's controls as sensorctl shows them: names for keys and ISP
// commands, the resolution of a name or number to a key, and the texts and
// JSON objects of controls, values and validation checks.
//
// Threads: ControlNames is shared by the main thread (which updates it from
// each catalogue it fetches) and the trace listener (any thread); it has its
// own mutex. The other functions are pure.
#ifndef SENSORCTL_CONTROLS_H
#define SENSORCTL_CONTROLS_H

#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "SensorCatalogue.h"

namespace sensorctl {

// The names the tool shows for keys: the display names of the last catalogue
// fetched, and the key list's KEY_ names.
class ControlNames {
public:
    // Takes the display names of a catalogue (names of keys it lacks stay as they were).
    void update(const SensorCatalogue& p_stCatalogue);
    // "Brightness(34)": the display name, else the KEY_ name, with the key; "12"
    // for a key without a name (a negative one as "-34").
    std::string label(u32 p_nKey) const;
    // An ISP command: the key that sends it by its own label, with the command
    // where the numbers differ ("WhiteLightNear(172) via command 170"), or a
    // command without a key as one ("command DayNightState(153)", "command 77").
    std::string commandLabel(u32 p_nCmd) const;
    // The display names and KEY_ names known, sorted, for completion.
    std::vector<std::string> names() const;
    // The names of the menu items of the control named p_strName (any form
    // resolveControl takes), in menu order, for completion after "NAME=".
    std::vector<std::string> menuItems(const std::string& p_strName) const;

private:
    mutable std::mutex m_objMutex;
    std::map<u32, std::string> m_mapDisplay;
    std::map<u32, std::vector<std::string>> m_mapMenus;
};

// The process's name table.
ControlNames& controlNames();

// The key a word names: a decimal number, or a display name or KEY_ name
// (case-insensitive) of the catalogue (may be null), or a KEY_ name of the key list.
bool resolveControl(const std::string& p_strWord, const SensorCatalogue* p_pCatalogue, u32& p_nKey);
const SensorControl* findControl(const SensorCatalogue& p_stCatalogue, u32 p_nKey);
// The value of a menu item named p_strItem (case-insensitive).
bool menuValue(const SensorControl& p_stControl, const std::string& p_strItem, s32& p_nValue);

// "0..100 step 1", "0..1"; "" without a range.
std::string rangeText(const SensorControl& p_stControl);
// "0 Gamma1.6, 1 Gamma1.8"; "" without a menu.
std::string menuText(const SensorControl& p_stControl);
// "2", or "2 [Gamma2.0]" for a menu item of the control (which may be null).
std::string valueText(const SensorControl* p_pControl, s32 p_nValue);

// The rows of "list": one per control (id, name, type, range or menu, default,
// current, key name, target), its menu items (the current one marked) and its
// ISP range on lines under it (p_bItems false: the rows alone).
std::vector<std::string> listLines(const SensorCatalogue& p_stCatalogue, bool p_bItems = true);
// "Brightness(34)=60" for each control of the catalogue, with its menu item.
std::vector<std::string> valueLines(const SensorCatalogue& p_stCatalogue);

// A control as a JSON object (id, key, name, type, range, menu, values, ISP range, target).
nlohmann::json controlJson(const SensorControl& p_stControl);
// A validation check as a JSON object.
nlohmann::json checkJson(const SensorPairCheck& p_stCheck);
// The warning line of a check that is not accepted.
std::string warningText(const SensorPairCheck& p_stCheck, const SensorCatalogue* p_pCatalogue);

}  // namespace sensorctl

#endif
