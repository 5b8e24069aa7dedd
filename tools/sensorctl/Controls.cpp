// Names, resolution and texts of the channel's controls for sensorctl.
#include "Controls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "ToolNames.h"

namespace sensorctl {

namespace {

bool wholeNumber(const std::string& p_strText, long long p_nMin, long long p_nMax, long long& p_nValue) {
    if (p_strText.empty()) return false;
    errno = 0;
    char* pEnd = nullptr;
    long long n = strtoll(p_strText.c_str(), &pEnd, 10);
    if (pEnd == p_strText.c_str() || *pEnd != '\0' || errno == ERANGE || n < p_nMin || n > p_nMax) return false;
    p_nValue = n;
    return true;
}

// "Name(34)"; a key without a name as the number it was given as ("-34").
std::string withNumber(const std::string& p_strName, u32 p_nNumber) {
    const std::string number = std::to_string(static_cast<int32_t>(p_nNumber));
    return p_strName.empty() ? number : p_strName + "(" + number + ")";
}

const SensorMenuItem* menuItem(const SensorControl* p_pControl, s32 p_nValue) {
    if (p_pControl == nullptr) return nullptr;
    for (const SensorMenuItem& item : p_pControl->vecMenu) {
        if (item.nIndex == p_nValue) return &item;
    }
    return nullptr;
}

std::string padded(std::string p_strText, size_t p_nWidth) {
    if (p_strText.size() < p_nWidth) p_strText.resize(p_nWidth, ' ');
    return p_strText;
}

nlohmann::json schemeValueJson(const SensorSchemeValue& p_stValue) {
    return p_stValue.bHeld ? nlohmann::json(p_stValue.nValue) : nlohmann::json(nullptr);
}

}  // namespace

void ControlNames::update(const SensorCatalogue& p_stCatalogue) {
    std::lock_guard<std::mutex> lock(m_objMutex);
    for (const SensorControl& c : p_stCatalogue.vecControls) {
        if (!c.strName.empty()) m_mapDisplay[c.nKey] = c.strName;
        std::vector<std::string>& vecItems = m_mapMenus[c.nKey];
        vecItems.clear();
        for (const SensorMenuItem& item : c.vecMenu) {
            if (!item.strName.empty()) vecItems.push_back(item.strName);
        }
    }
}

std::string ControlNames::label(u32 p_nKey) const {
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        auto it = m_mapDisplay.find(p_nKey);
        if (it != m_mapDisplay.end()) return withNumber(it->second, p_nKey);
    }
    const char* szName = toolnames::keyName(p_nKey);
    return szName != nullptr ? withNumber(szName, p_nKey) : withNumber("", p_nKey);
}

std::string ControlNames::commandLabel(u32 p_nCmd) const {
    u32 nKey = 0;
    if (toolnames::keyOfCommand(p_nCmd, nKey)) {
        // The key by its own id; the command's number only where it differs.
        return nKey == p_nCmd ? label(nKey) : label(nKey) + " via command " + std::to_string(p_nCmd);
    }
    const toolnames::OwnCommand* pOwn = toolnames::ownCommand(p_nCmd);
    if (pOwn != nullptr) return "command " + withNumber(pOwn->szName, p_nCmd);
    return "command " + std::to_string(p_nCmd);
}

std::vector<std::string> ControlNames::names() const {
    std::vector<std::string> vecNames;
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        for (const auto& entry : m_mapDisplay) vecNames.push_back(entry.second);
    }
    size_t nCount = 0;
    const toolnames::ListedKey* pKeys = toolnames::listedKeys(nCount);
    for (size_t i = 0; i < nCount; ++i) vecNames.push_back(pKeys[i].szName);
    std::sort(vecNames.begin(), vecNames.end());
    vecNames.erase(std::unique(vecNames.begin(), vecNames.end()), vecNames.end());
    return vecNames;
}

std::vector<std::string> ControlNames::menuItems(const std::string& p_strName) const {
    u32 nKey = 0;
    bool bFound = false;
    {
        std::lock_guard<std::mutex> lock(m_objMutex);
        for (const auto& entry : m_mapDisplay) {
            if (toolnames::sameControlName(entry.second, p_strName)) {
                nKey = entry.first;
                bFound = true;
                break;
            }
        }
    }
    if (!bFound && !resolveControl(p_strName, nullptr, nKey)) return {};
    std::lock_guard<std::mutex> lock(m_objMutex);
    auto it = m_mapMenus.find(nKey);
    return it != m_mapMenus.end() ? it->second : std::vector<std::string>();
}

ControlNames& controlNames() {
    static ControlNames s_objNames;
    return s_objNames;
}

bool resolveControl(const std::string& p_strWord, const SensorCatalogue* p_pCatalogue, u32& p_nKey) {
    long long n = 0;
    if (wholeNumber(p_strWord, INT_MIN, UINT32_MAX, n)) {
        p_nKey = static_cast<u32>(n);
        return true;
    }
    if (p_pCatalogue != nullptr) {
        for (const SensorControl& c : p_pCatalogue->vecControls) {
            if (!c.strName.empty() && toolnames::sameControlName(c.strName, p_strWord)) {
                p_nKey = c.nKey;
                return true;
            }
        }
        for (const SensorControl& c : p_pCatalogue->vecControls) {
            if (!c.strKeyName.empty() && toolnames::sameControlName(c.strKeyName, p_strWord)) {
                p_nKey = c.nKey;
                return true;
            }
        }
    }
    size_t nCount = 0;
    const toolnames::ListedKey* pKeys = toolnames::listedKeys(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        if (toolnames::sameControlName(pKeys[i].szName, p_strWord)) {
            p_nKey = pKeys[i].nKey;
            return true;
        }
    }
    return false;
}

const SensorControl* findControl(const SensorCatalogue& p_stCatalogue, u32 p_nKey) {
    for (const SensorControl& c : p_stCatalogue.vecControls) {
        if (c.nKey == p_nKey) return &c;
    }
    return nullptr;
}

bool menuValue(const SensorControl& p_stControl, const std::string& p_strItem, s32& p_nValue) {
    for (const SensorMenuItem& item : p_stControl.vecMenu) {
        if (!item.strName.empty() && toolnames::sameControlName(item.strName, p_strItem)) {
            p_nValue = item.nIndex;
            return true;
        }
    }
    return false;
}

std::string rangeText(const SensorControl& p_stControl) {
    if (!p_stControl.bHasRange) return "";
    std::string strText = std::to_string(p_stControl.nMin) + ".." + std::to_string(p_stControl.nMax);
    if (p_stControl.nStep > 1) strText += " step " + std::to_string(p_stControl.nStep);
    return strText;
}

std::string menuText(const SensorControl& p_stControl) {
    std::string strText;
    for (const SensorMenuItem& item : p_stControl.vecMenu) {
        if (!strText.empty()) strText += ", ";
        strText += std::to_string(item.nIndex);
        if (!item.strName.empty()) strText += " " + item.strName;
    }
    return strText;
}

std::string valueText(const SensorControl* p_pControl, s32 p_nValue) {
    const SensorMenuItem* pItem = menuItem(p_pControl, p_nValue);
    std::string strText = std::to_string(p_nValue);
    if (pItem != nullptr && !pItem->strName.empty()) strText += " [" + pItem->strName + "]";
    return strText;
}

std::vector<std::string> listLines(const SensorCatalogue& p_stCatalogue, bool p_bItems) {
    std::vector<std::string> vecLines;
    for (const SensorControl& c : p_stCatalogue.vecControls) {
        std::string strRange = rangeText(c);
        if (!c.vecMenu.empty()) {
            strRange += std::string(strRange.empty() ? "" : ", ") + "menu of " + std::to_string(c.vecMenu.size());
        }
        char szId[16];
        snprintf(szId, sizeof szId, "%6u", c.nKey);
        std::string strLine = std::string(szId) + "  " + padded(c.strName.empty() ? "-" : c.strName, 26) + " " +
                              padded(c.strType.empty() ? "-" : c.strType, 7) + " " +
                              padded(strRange.empty() ? "-" : strRange, 18) + " default " +
                              padded(std::to_string(c.nFactory), 6) + " current " +
                              padded(c.stCurrent.bHeld ? std::to_string(c.stCurrent.nValue) : "-", 6) + " " +
                              (c.strKeyName.empty() ? "-" : c.strKeyName) + " " + sensorTargetName(c.eTarget);
        vecLines.push_back(strLine);
        if (!p_bItems) continue;
        for (const SensorMenuItem& item : c.vecMenu) {
            const bool bCurrent = c.stCurrent.bHeld && c.stCurrent.nValue == item.nIndex;
            vecLines.push_back(std::string(bCurrent ? "        * " : "          ") + std::to_string(item.nIndex) +
                               (item.strName.empty() ? "" : " " + item.strName));
        }
        if (c.bHasIspRange) {
            std::string strItems;
            for (s32 nItem : c.vecIspItems) strItems += " " + std::to_string(nItem);
            vecLines.push_back("          isp range" + strItems + ", default " + std::to_string(c.nIspDefault));
        }
    }
    return vecLines;
}

std::vector<std::string> valueLines(const SensorCatalogue& p_stCatalogue) {
    std::vector<std::string> vecLines;
    for (const SensorControl& c : p_stCatalogue.vecControls) {
        std::string strLabel = withNumber(!c.strName.empty() ? c.strName : c.strKeyName, c.nKey);
        vecLines.push_back(
            strLabel + (c.stCurrent.bHeld ? "=" + valueText(&c, c.stCurrent.nValue) : ": not in the current scheme"));
    }
    return vecLines;
}

nlohmann::json controlJson(const SensorControl& p_stControl) {
    nlohmann::json j;
    j["id"] = p_stControl.nKey;
    j["key"] = p_stControl.strKeyName.empty() ? nlohmann::json(nullptr) : nlohmann::json(p_stControl.strKeyName);
    j["in_style"] = p_stControl.bInStyle;
    j["name"] = p_stControl.strName;
    j["type"] = p_stControl.strType;
    if (p_stControl.bHasRange) {
        j["min"] = p_stControl.nMin;
        j["max"] = p_stControl.nMax;
        j["step"] = p_stControl.nStep;
    }
    j["menu"] = nlohmann::json::array();
    for (const SensorMenuItem& item : p_stControl.vecMenu)
        j["menu"].push_back({{"index", item.nIndex}, {"name", item.strName}});
    j["default"] = p_stControl.nFactory;
    j["current"] = schemeValueJson(p_stControl.stCurrent);
    j["schemes"] = nlohmann::json::array();
    for (const SensorSchemeValue& v : p_stControl.vecSchemes) j["schemes"].push_back(schemeValueJson(v));
    j["isp_range"] = p_stControl.bHasIspRange
                         ? nlohmann::json({{"default", p_stControl.nIspDefault}, {"items", p_stControl.vecIspItems}})
                         : nlohmann::json(nullptr);
    j["target"] = sensorTargetName(p_stControl.eTarget);
    return j;
}

nlohmann::json checkJson(const SensorPairCheck& p_stCheck) {
    nlohmann::json j = {{"text", p_stCheck.strText},
                        {"offset", p_stCheck.nOffset},
                        {"verdict", sensorPairVerdictName(p_stCheck.eVerdict)}};
    if (p_stCheck.eVerdict != SNS_PAIR_MALFORMED) {
        j["key"] = p_stCheck.nKey;
        j["value"] = p_stCheck.nValue;
    }
    if (p_stCheck.bIspCorrects) j["corrected"] = p_stCheck.nCorrected;
    return j;
}

std::string warningText(const SensorPairCheck& p_stCheck, const SensorCatalogue* p_pCatalogue) {
    const std::string strVerdict = sensorPairVerdictName(p_stCheck.eVerdict);
    if (p_stCheck.eVerdict == SNS_PAIR_MALFORMED) return strVerdict + ": \"" + p_stCheck.strText + "\"";
    const SensorControl* pControl = p_pCatalogue != nullptr ? findControl(*p_pCatalogue, p_stCheck.nKey) : nullptr;
    const std::string strLabel = controlNames().label(p_stCheck.nKey);
    std::string strText = strVerdict + ": " + p_stCheck.strText + ": ";
    switch (p_stCheck.eVerdict) {
        case SNS_PAIR_UNKNOWN_KEY:
            strText += "no control " + strLabel + " on this channel";
            break;
        case SNS_PAIR_OUTSIDE_RANGE:
            strText += strLabel + " takes " + (pControl != nullptr ? rangeText(*pControl) : std::string("?"));
            break;
        case SNS_PAIR_OUTSIDE_MENU:
            strText += strLabel + " offers " + (pControl != nullptr ? menuText(*pControl) : std::string("?"));
            break;
        case SNS_PAIR_CORRECTED:
            strText += strLabel + " becomes " + valueText(pControl, p_stCheck.nCorrected);
            break;
        default:
            strText += strLabel;
            break;
    }
    if (p_stCheck.bIspCorrects && p_stCheck.eVerdict != SNS_PAIR_CORRECTED) {
        strText += "; the ISP corrects it to " + valueText(pControl, p_stCheck.nCorrected);
    }
    return strText;
}

}  // namespace sensorctl
