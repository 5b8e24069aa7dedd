// Style rules: root, tabs and settings as the library reads them, the
// controls of the settings page, and the factory list.
#include "StyleRules.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "ISensorController.h"
#include "SensorFile.h"

namespace sensorlint {

const std::vector<ControlType> kControlTypes = {
    {"combo", "a menu: option children, the value one of their indexes"},
    {"slider", "a number between min and max in steps of step"},
    {"spin", "a number between min and max in steps of step"},
    {"switch", "on or off"},
    {"button", "a one-shot command"},
    {"hint", "a text shown in place of an unavailable feature"},
};

namespace {

// Ids whose style value 100 means "the sensor's default" to the trimming.
const uint32_t kSensorDefaultIds[] = {49, 50, 1537};
const int32_t kSensorDefaultValue = 100;

// Keys the sensor thread reads by position: 8000 at position 0, then the schedule.
const uint32_t kSchemePositionKeys[] = {8000, 8001, 8002, 8003, 8004};

std::string attr(const TiXmlElement* p_pElement, const char* p_szName) {
    const char* text = p_pElement->Attribute(p_szName);
    return text != nullptr ? text : "";
}

std::string quoted(const char* p_szText) { return std::string("'") + p_szText + "'"; }

// The attributes of an option the library does not read, as ", but an unknown
// attribute 'idx' (a misspelt index?)"; "" when it has none.
std::string unknownAttributes(const TiXmlElement* p_pOption) {
    std::string names;
    bool bNumber = false;
    size_t nCount = 0;
    for (const TiXmlAttribute* a = p_pOption->FirstAttribute(); a != nullptr; a = a->Next()) {
        if (strcmp(a->Name(), "name") == 0) continue;  // (never index: the caller has none)
        names += (names.empty() ? "" : ", ") + quoted(a->Name());
        int32_t value = 0;
        bNumber = bNumber || parseDecimalS32(a->Value(), value);
        ++nCount;
    }
    if (nCount == 0) return "";
    return std::string(", but ") + (nCount == 1 ? "an unknown attribute " : "unknown attributes ") + names +
           (bNumber ? " (a misspelt index?)" : "");
}

bool isSensorDefaultId(uint32_t p_nId) {
    for (uint32_t id : kSensorDefaultIds)
        if (id == p_nId) return true;
    return false;
}

bool knownType(const std::string& p_strType) {
    for (const ControlType& t : kControlTypes)
        if (p_strType == t.name) return true;
    return false;
}

std::string typeNames() {
    std::string names;
    for (const ControlType& t : kControlTypes) names += (names.empty() ? "" : ", ") + std::string(t.name);
    return names;
}

// Checks of the settings of one style or tab, with the ids met so far.
class SettingChecker {
public:
    SettingChecker(const KeyNames& p_objKeys, StyleText p_eText, Faults& p_vecFaults)
        : m_objKeys(p_objKeys), m_eText(p_eText), m_vecFaults(p_vecFaults) {}

    // Walks the elements below p_pParent (inside the tab p_strTab): an element
    // with an id is a setting, any other is searched further.
    void walk(const TiXmlElement* p_pParent, const std::string& p_strTab) {
        for (const TiXmlElement* e = p_pParent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (e->Attribute("id") != nullptr) {
                setting(e, p_strTab);
            } else {
                walk(e, p_strTab);
            }
        }
    }

    void setting(const TiXmlElement* p_pSetting, const std::string& p_strTab) {
        const char* idText = p_pSetting->Attribute("id");
        uint32_t id = 0;
        if (!parseDecimalU32(idText, id)) {
            add(kRuleStyleShape, p_pSetting,
                "id " + quoted(idText) + " is not a decimal number (the library reads it as " +
                    std::to_string(static_cast<uint32_t>(atoi(idText))) + ")");
            return;
        }
        const std::string name = "setting " + m_objKeys.describe(id);
        nestedSettings(p_pSetting, name);

        int32_t value = 0;
        const char* valueText = p_pSetting->Attribute("value");
        bool bValue = valueText != nullptr && parseDecimalS32(valueText, value);
        if (valueText == nullptr) {
            add(kRuleStyleShape, p_pSetting,
                name + " has no value: it gets no factory default and no place in the scheme files", id);
        } else if (!bValue) {
            add(kRuleStyleShape, p_pSetting,
                "value " + quoted(valueText) + " of " + name + " is not a decimal number (the library reads it as " +
                    std::to_string(atoi(valueText)) + ")",
                id);
        }

        if (!m_objKeys.known(id)) {
            add(kRuleItemIdsKnown, p_pSetting,
                "id " + std::to_string(id) +
                    " is not a key of the key-command map nor a UI-only id: its value never reaches the ISP",
                id);
        }

        auto first = m_mapSeen.find(id);
        if (first == m_mapSeen.end()) {
            m_mapSeen[id] = p_strTab;
        } else {
            Fault f = faultAt(kRuleItemIdsUnique, p_pSetting,
                              "id " + m_objKeys.describe(id) + " twice: first in tab " + quoted(first->second.c_str()) +
                                  ", again in tab " + quoted(p_strTab.c_str()));
            f.key = std::string(kRuleItemIdsUnique) + "|" + std::to_string(id);
            f.subject = id;
            m_vecFaults.push_back(f);
        }

        std::vector<int32_t> indexes = options(p_pSetting, id, name);

        const char* type = p_pSetting->Attribute("type");
        if (type == nullptr) {
            add(kRuleItemType, p_pSetting, name + " has no type", id);
        } else if (!knownType(type)) {
            add(kRuleItemType, p_pSetting,
                "type " + quoted(type) + " of " + name + " is not one the page knows (" + typeNames() + ")", id);
        } else if (strcmp(type, "combo") == 0) {
            combo(p_pSetting, id, bValue, value, indexes);
        } else if (strcmp(type, "slider") == 0 || strcmp(type, "spin") == 0) {
            range(p_pSetting, id, std::string(type) + " " + m_objKeys.describe(id), bValue, value);
        }
    }

private:
    void add(const char* p_szRule, const TiXmlElement* p_pAt, const std::string& p_strReason, int64_t p_nSubject = -1) {
        Fault f = faultAt(p_szRule, p_pAt, p_strReason);
        f.subject = p_nSubject;
        m_vecFaults.push_back(f);
    }

    // A setting inside a setting: the trimming stops at the outer one, the
    // factory list takes both.
    void nestedSettings(const TiXmlElement* p_pSetting, const std::string& p_strName) {
        for (const TiXmlElement* e = p_pSetting->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
            if (e->Attribute("id") != nullptr) {
                add(kRuleStyleShape, e,
                    "an element with id " + quoted(e->Attribute("id")) + " inside " + p_strName +
                        ": the trimming never reaches it, the factory list takes it as a setting of its own");
            }
            nestedSettings(e, p_strName);
        }
    }

    // The option children's indexes; an option without a decimal index is a fault.
    std::vector<int32_t> options(const TiXmlElement* p_pSetting, uint32_t p_nId, const std::string& p_strName) {
        std::vector<int32_t> indexes;
        for (const TiXmlElement* o = p_pSetting->FirstChildElement(); o != nullptr; o = o->NextSiblingElement()) {
            if (o->Attribute("id") != nullptr) continue;  // reported as a nested setting
            const char* indexText = o->Attribute("index");
            int32_t index = 0;
            if (indexText == nullptr) {
                // The root cause of what the menu then lacks: its combo value and
                // the sensor's items without an entry are noted with it.
                Fault f = faultAt(kRuleStyleShape, o,
                                  "an option of " + p_strName + " has no index" + unknownAttributes(o) +
                                      ": the trimming of command " + std::to_string(p_nId) + " stops at it");
                f.subject = p_nId;
                f.consequenceRules = {kRuleComboOptions, kRuleModelItemsOffered};
                m_vecFaults.push_back(f);
            } else if (!parseDecimalS32(indexText, index)) {
                add(kRuleStyleShape, o,
                    "index " + quoted(indexText) + " of an option of " + p_strName + " is not a decimal number", p_nId);
            } else {
                indexes.push_back(index);
            }
        }
        return indexes;
    }

    void combo(const TiXmlElement* p_pSetting, uint32_t p_nId, bool p_bValue, int32_t p_nValue,
               const std::vector<int32_t>& p_vecIndexes) {
        if (p_pSetting->FirstChildElement() == nullptr) {
            add(kRuleComboOptions, p_pSetting, "combo " + m_objKeys.describe(p_nId) + " has no options", p_nId);
            return;
        }
        if (!p_bValue || p_vecIndexes.empty()) return;
        if (std::find(p_vecIndexes.begin(), p_vecIndexes.end(), p_nValue) != p_vecIndexes.end()) return;
        if (m_eText == StyleText::Document && isSensorDefaultId(p_nId) && p_nValue == kSensorDefaultValue) return;
        std::string reason = "value " + std::to_string(p_nValue) + " of combo " + m_objKeys.describe(p_nId) +
                             " is not one of its option indexes (" + numberList(p_vecIndexes) + ")";
        if (isSensorDefaultId(p_nId) && p_nValue == kSensorDefaultValue)
            reason += ": 100 stands for the sensor's default only while the sensor lists the command";
        add(kRuleComboOptions, p_pSetting, reason, p_nId);
    }

    void range(const TiXmlElement* p_pSetting, uint32_t p_nId, const std::string& p_strName, bool p_bValue,
               int32_t p_nValue) {
        int32_t bounds[3] = {0, 0, 0};
        const char* names[3] = {"min", "max", "step"};
        bool bAll = true;
        for (int i = 0; i < 3; ++i) {
            const char* text = p_pSetting->Attribute(names[i]);
            if (text == nullptr) {
                add(kRuleSliderRange, p_pSetting, p_strName + " has no " + names[i], p_nId);
                bAll = false;
            } else if (!parseDecimalS32(text, bounds[i])) {
                add(kRuleSliderRange, p_pSetting,
                    std::string(names[i]) + " " + quoted(text) + " of " + p_strName + " is not a decimal number",
                    p_nId);
                bAll = false;
            }
        }
        if (!bAll) return;
        if (bounds[0] > bounds[1]) {
            add(kRuleSliderRange, p_pSetting,
                "min " + std::to_string(bounds[0]) + " of " + p_strName + " is above its max " +
                    std::to_string(bounds[1]),
                p_nId);
        } else if (p_bValue && (p_nValue < bounds[0] || p_nValue > bounds[1])) {
            add(kRuleSliderRange, p_pSetting,
                "value " + std::to_string(p_nValue) + " of " + p_strName + " is outside " + std::to_string(bounds[0]) +
                    ".." + std::to_string(bounds[1]),
                p_nId);
        }
        if (bounds[2] <= 0) {
            add(kRuleSliderRange, p_pSetting,
                "step " + std::to_string(bounds[2]) + " of " + p_strName + " is not above 0", p_nId);
        }
    }

    const KeyNames& m_objKeys;
    StyleText m_eText;
    Faults& m_vecFaults;
    std::map<uint32_t, std::string> m_mapSeen;  // id -> key of the tab it was first met in
};

void collectFactoryElements(const TiXmlElement* p_pElement, std::vector<const TiXmlElement*>& p_vecOut) {
    if (p_pElement == nullptr) return;
    if (p_pElement->Attribute("id") != nullptr && p_pElement->Attribute("value") != nullptr)
        p_vecOut.push_back(p_pElement);
    for (const TiXmlElement* e = p_pElement->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        collectFactoryElements(e, p_vecOut);
}

}  // namespace

void checkStyle(const TiXmlDocument& p_objDoc, const KeyNames& p_objKeys, StyleText p_eText, Faults& p_vecFaults) {
    const TiXmlElement* root = p_objDoc.RootElement();
    if (root == nullptr) {
        p_vecFaults.push_back(faultAt(kRuleStyleShape, nullptr, "no root element: the style has no tabs"));
        return;
    }
    for (const TiXmlElement* other = root->NextSiblingElement(); other != nullptr;
         other = other->NextSiblingElement()) {
        p_vecFaults.push_back(faultAt(
            kRuleStyleShape, other,
            std::string("a second top-level element <") + other->Value() + ">: the library reads only the first"));
    }
    SettingChecker settings(p_objKeys, p_eText, p_vecFaults);
    std::set<std::string> keys;
    for (const TiXmlElement* tab = root->FirstChildElement(); tab != nullptr; tab = tab->NextSiblingElement()) {
        if (tab->Attribute("id") != nullptr) {
            p_vecFaults.push_back(faultAt(
                kRuleStyleShape, tab,
                "setting " + quoted(tab->Attribute("id")) + " sits directly under the root: settings belong in a tab"));
            settings.setting(tab, "");
            continue;
        }
        const char* key = tab->Attribute("key");
        if (key == nullptr || *key == '\0') {
            p_vecFaults.push_back(
                faultAt(kRuleStyleShape, tab,
                        std::string("tab <") + tab->Value() + "> has no key: no diversity edit can reach it"));
        } else if (!keys.insert(key).second) {
            p_vecFaults.push_back(faultAt(kRuleStyleShape, tab,
                                          "tab key " + quoted(key) + " twice: diversity edits reach only the first"));
        }
        settings.walk(tab, key != nullptr ? key : "");
    }
}

void checkCarriedTab(const TiXmlElement* p_pTab, const KeyNames& p_objKeys, Faults& p_vecFaults) {
    SettingChecker settings(p_objKeys, StyleText::Document, p_vecFaults);
    settings.walk(p_pTab, attr(p_pTab, "key"));
}

std::vector<const TiXmlElement*> factoryElements(const TiXmlElement* p_pRoot) {
    std::vector<const TiXmlElement*> elements;
    collectFactoryElements(p_pRoot, elements);
    return elements;
}

std::vector<KeyVal> factoryListOf(const TiXmlDocument& p_objDoc) {
    TiXmlElement* root = const_cast<TiXmlElement*>(p_objDoc.RootElement());
    u32 nCapacity = static_cast<u32>(factoryElements(root).size()) + 1;
    std::vector<KeyVal> list(nCapacity);
    u32 nCount = 0;
    style2KeyVal(root, list.data(), &nCount, nCapacity);
    list.resize(nCount < nCapacity ? nCount : nCapacity);
    return list;
}

void checkFactoryList(const std::vector<KeyVal>& p_vecList, const std::vector<const TiXmlElement*>* p_pElements,
                      const KeyNames& p_objKeys, Faults& p_vecFaults) {
    auto elementAt = [&](size_t i) -> const TiXmlElement* {
        return p_pElements != nullptr && i < p_pElements->size() ? (*p_pElements)[i] : nullptr;
    };
    const size_t nPositions = sizeof kSchemePositionKeys / sizeof kSchemePositionKeys[0];
    for (size_t i = 0; i < nPositions; ++i) {
        if (i >= p_vecList.size()) {
            Fault f = faultAt(kRuleFactoryList, nullptr,
                              "the factory list has " + std::to_string(p_vecList.size()) + " entries: position " +
                                  std::to_string(i) + " must hold " + p_objKeys.describe(kSchemePositionKeys[i]));
            p_vecFaults.push_back(f);
            break;
        }
        if (p_vecList[i].key == kSchemePositionKeys[i]) continue;
        p_vecFaults.push_back(faultAt(kRuleFactoryList, elementAt(i),
                                      "position " + std::to_string(i) + " of the factory list holds " +
                                          p_objKeys.describe(p_vecList[i].key) + " where the library reads " +
                                          p_objKeys.describe(kSchemePositionKeys[i])));
    }
    const size_t nCapacity = ISensorController::kFactoryCapacity;
    if (p_vecList.size() > nCapacity) {
        p_vecFaults.push_back(faultAt(kRuleFactoryList, elementAt(nCapacity),
                                      "the factory list has " + std::to_string(p_vecList.size()) +
                                          " entries, the factory buffer holds " + std::to_string(nCapacity) +
                                          ": the last " + std::to_string(p_vecList.size() - nCapacity) +
                                          " are cut, from " + p_objKeys.describe(p_vecList[nCapacity].key) + " on"));
    }
}

std::string numberList(std::vector<int32_t> p_vecNumbers) {
    std::sort(p_vecNumbers.begin(), p_vecNumbers.end());
    p_vecNumbers.erase(std::unique(p_vecNumbers.begin(), p_vecNumbers.end()), p_vecNumbers.end());
    if (p_vecNumbers.empty()) return "none";
    bool bRun = p_vecNumbers.size() > 2 && static_cast<int64_t>(p_vecNumbers.back()) - p_vecNumbers.front() ==
                                               static_cast<int64_t>(p_vecNumbers.size()) - 1;
    if (bRun) return std::to_string(p_vecNumbers.front()) + ".." + std::to_string(p_vecNumbers.back());
    std::string text;
    for (int32_t n : p_vecNumbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

}  // namespace sensorlint
