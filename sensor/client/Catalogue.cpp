// Control catalogue: the channel's controls by name, from the factory list, the
// trimmed style, the schemes and the ISP's ranges.
#include "client/Catalogue.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ISensorController.h"
#include "SensorFile.h"
#include "config/SensorXml.h"
#include "controller/ControllerAdditions.h"
#include "controller/IspChannel.h"
#include "diag/SensorDiag.h"
#include "locking/ControllerLock.h"
#include "params/KeyCmdMap.h"

namespace {

const int kThermalCameraID = 2;
const int kMaxCmdCount = 16;   // entries of dnaCmdList.cmd_list
const int kMaxItemCount = 64;  // entries of ia_dynamic_params_attr_st.item

// The key list's names, in its order.
struct KeyName {
    u32 nKey;
    const char* szName;
};
const KeyName kKeyNames[] = {
#define SENSOR_KEY(key, name, ia_cmd, handler, flags) {key, #name},
#include "SensorKeys.def"
};

// Where each handler sends a value.
struct HandlerTarget {
    KeyHandler pHandler;
    SensorTarget eTarget;
};
const HandlerTarget kHandlerTargets[] = {
    {&ISensorController::doIaCmd, SNS_TARGET_ISP},
    {&ISensorController::doIaCmd_User, SNS_TARGET_ISP},
    {&ISensorController::doDNThr, SNS_TARGET_ISP},
    {&ISensorController::doDNTime, SNS_TARGET_ISP},
    {&ISensorController::doHwdr, SNS_TARGET_ISP_AND_VIDEO},
    {&ISensorController::doImageAdjust, SNS_TARGET_ISP_AND_VIDEO},
    {&ISensorController::doDIS, SNS_TARGET_ISP_AND_VIDEO},
    {&ISensorController::doMirror, SNS_TARGET_ISP_AND_VIDEO},
    {&ISensorController::doBeaway, SNS_TARGET_ISP_AND_VIDEO},
    {&ISensorController::doIaCmd_PanoTuning, SNS_TARGET_VIDEO},
};

// A style attribute that is a whole decimal number within the signed 32-bit range.
bool attributeNumber(const TiXmlElement* p_pElement, const char* p_szName, s32& p_nValue) {
    const char* szText = p_pElement->Attribute(p_szName);
    if (szText == nullptr || *szText == '\0') return false;
    if (!(*szText == '-' || *szText == '+' || (*szText >= '0' && *szText <= '9'))) return false;
    errno = 0;
    char* pEnd = nullptr;
    long long nValue = strtoll(szText, &pEnd, 10);
    if (pEnd == szText || *pEnd != '\0' || errno == ERANGE || nValue < INT_MIN || nValue > INT_MAX) return false;
    p_nValue = static_cast<s32>(nValue);
    return true;
}

std::string attributeText(const TiXmlElement* p_pElement, const char* p_szName) {
    const char* szText = p_pElement->Attribute(p_szName);
    return szText != nullptr ? std::string(szText) : std::string();
}

// The elements with an "id" and a "value", by key, each key's in document order
// (the elements the factory list is read from). Walked without recursion.
std::map<u32, std::vector<const TiXmlElement*>> valuedElementsByKey(const TiXmlElement* p_pRoot) {
    std::map<u32, std::vector<const TiXmlElement*>> mapElements;
    std::vector<const TiXmlElement*> vecPending;
    if (p_pRoot != nullptr) vecPending.push_back(p_pRoot);
    while (!vecPending.empty()) {
        const TiXmlElement* pElement = vecPending.back();
        vecPending.pop_back();
        const char* szId = pElement->Attribute("id");
        if (szId != nullptr && pElement->Attribute("value") != nullptr) {
            mapElements[static_cast<u32>(atoi(szId))].push_back(pElement);
        }
        // Children pushed last to first, so that the first is taken next.
        std::vector<const TiXmlElement*> vecChildren;
        for (const TiXmlElement* pChild = pElement->FirstChildElement(); pChild != nullptr;
             pChild = pChild->NextSiblingElement()) {
            vecChildren.push_back(pChild);
        }
        vecPending.insert(vecPending.end(), vecChildren.rbegin(), vecChildren.rend());
    }
    return mapElements;
}

// The style fields of one control from its element.
void describeControl(const TiXmlElement* p_pElement, SensorControl& p_stControl) {
    p_stControl.bInStyle = true;
    p_stControl.strName = attributeText(p_pElement, "name");
    p_stControl.strType = attributeText(p_pElement, "type");
    s32 nMin = 0, nMax = 0, nStep = 0;
    if (attributeNumber(p_pElement, "min", nMin) && attributeNumber(p_pElement, "max", nMax)) {
        p_stControl.bHasRange = true;
        p_stControl.nMin = nMin;
        p_stControl.nMax = nMax;
    } else if (p_stControl.strType == "switch") {
        // A switch is off or on.
        p_stControl.bHasRange = true;
        p_stControl.nMin = 0;
        p_stControl.nMax = 1;
        nStep = 1;
    }
    if (attributeNumber(p_pElement, "step", nStep) && nStep <= 0) nStep = 0;
    p_stControl.nStep = nStep;
    // Options: the child elements with an "index", read as the trimming reads it.
    for (const TiXmlElement* pOption = p_pElement->FirstChildElement(); pOption != nullptr;
         pOption = pOption->NextSiblingElement()) {
        const char* szIndex = pOption->Attribute("index");
        if (szIndex == nullptr) continue;
        p_stControl.vecMenu.push_back({atoi(szIndex), attributeText(pOption, "name")});
    }
}

// A key's value in a scheme array: at the factory list's position when the
// array holds the key there, else at the key's first entry.
SensorSchemeValue schemeValue(const KeyVal* p_pScheme, u32 p_nCount, u32 p_nPos, u32 p_nKey) {
    if (p_pScheme == nullptr) return {false, 0};
    if (p_nPos < p_nCount && p_pScheme[p_nPos].key == p_nKey) return {true, p_pScheme[p_nPos].value};
    for (u32 i = 0; i < p_nCount; ++i) {
        if (p_pScheme[i].key == p_nKey) return {true, p_pScheme[i].value};
    }
    return {false, 0};
}

// The ISP's value lists of the controls whose key has one (KF_ISP_RANGE), as
// getSensorParamRange reads them: only for commands the ISP lists, through the
// command gate, and only a description of kind 0 gives a range.
void readIspRanges(ISensorController& p_objController, int p_nCameraID, std::vector<SensorControl>& p_vecControls) {
    bool bAnyRangeKey = false;
    for (const SensorControl& stControl : p_vecControls) bAnyRangeKey |= sensorKeyHasFlag(stControl.nKey, KF_ISP_RANGE);
    if (!bAnyRangeKey) return;
    dnaCmdList_st stList = {};
    if (SNS_SUCCESS != ia_ioctrl_v2(ispChannelOf(p_nCameraID), IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stList))
        return;
    for (SensorControl& stControl : p_vecControls) {
        if (!sensorKeyHasFlag(stControl.nKey, KF_ISP_RANGE) || !dynamicCmdListed(stList, stControl.nKey)) continue;
        ia_dynamic_params_attr_st stRange = {};
        if (SNS_SUCCESS != p_objController.doIaCmd(stControl.nKey, IA_CMD_OPT_GET_PARAM_RNAGE, &stRange)) continue;
        if (stRange.kind != 0) continue;
        stControl.bHasIspRange = true;
        stControl.nIspDefault = stRange.default_val;
        const int nItems =
            stRange.items_cnt < 0 ? 0 : (stRange.items_cnt > kMaxItemCount ? kMaxItemCount : stRange.items_cnt);
        stControl.vecIspItems.assign(stRange.item, stRange.item + nItems);
    }
}

}  // namespace

const char* sensorTargetName(SensorTarget p_eTarget) {
    switch (p_eTarget) {
        case SNS_TARGET_ISP:
            return "isp";
        case SNS_TARGET_VIDEO:
            return "video";
        case SNS_TARGET_ISP_AND_VIDEO:
            return "isp+video";
        case SNS_TARGET_STORED:
            return "stored";
    }
    return "?";
}

const char* sensorKeyName(u32 p_nKey) {
    for (const KeyName& stName : kKeyNames) {
        if (stName.nKey == p_nKey) return stName.szName;
    }
    return nullptr;
}

bool dynamicCmdListed(const dnaCmdList_st& p_stList, u32 p_nCmd) {
    const int nListed = p_stList.cmd_cnt < kMaxCmdCount ? p_stList.cmd_cnt : kMaxCmdCount;
    for (int i = 0; i < nListed; ++i) {
        if (p_stList.cmd_list[i] == p_nCmd) return true;
    }
    return false;
}

// Keys without a handler are only stored; a key missing from the map is sent to
// the ISP as the command of its number (parameter application's substitute row);
// on camera 2 the keys marked so go to the video module instead of the ISP.
SensorTarget keyTarget(u32 p_nKey, int p_nCameraID) {
    if (sensorKeyName(p_nKey) == nullptr) return SNS_TARGET_ISP;
    const KeyHandler pHandler = keyListHandler(p_nKey);
    if (pHandler == nullptr) return SNS_TARGET_STORED;
    if (p_nCameraID == kThermalCameraID && sensorKeyHasFlag(p_nKey, KF_CAMERA2_VIDEO_ONLY)) return SNS_TARGET_VIDEO;
    for (const HandlerTarget& stTarget : kHandlerTargets) {
        if (stTarget.pHandler == pHandler) return stTarget.eTarget;
    }
    return SNS_TARGET_ISP;
}

void describeFromDocument(const TiXmlElement* p_pRoot, std::vector<SensorControl>& p_vecControls) {
    const std::map<u32, std::vector<const TiXmlElement*>> mapElements = valuedElementsByKey(p_pRoot);
    std::map<u32, size_t> mapSeen;
    for (SensorControl& stControl : p_vecControls) {
        const size_t nOccurrence = mapSeen[stControl.nKey]++;
        auto it = mapElements.find(stControl.nKey);
        if (it != mapElements.end() && nOccurrence < it->second.size())
            describeControl(it->second[nOccurrence], stControl);
    }
}

void describeFromStyle(const char* p_szStyle, std::vector<SensorControl>& p_vecControls) {
    SensorXmlDocument objDoc;
    objDoc.LoadMem(p_szStyle, TIXML_ENCODING_UTF8);  // a text that does not parse whole describes what did
    describeFromDocument(objDoc.RootElement(), p_vecControls);
}

void describeCatalogue(const CatalogueStore& p_stStore, CatalogueDescription& p_stDescription) {
    p_stDescription.nStoreBuild = p_stStore.nStoreBuild;
    p_stDescription.nCameraID = p_stStore.nCameraID;
    p_stDescription.bShowWDR = p_stStore.bShowWDR;
    p_stDescription.bShowBeaway = p_stStore.bShowBeaway;
    p_stDescription.vecControls.clear();
    p_stDescription.mapFirst.clear();
    for (u32 i = 0; i < p_stStore.nKeyValSum; ++i) {
        SensorControl stControl = SensorControl();
        stControl.nKey = p_stStore.pFactory[i].key;
        const char* szKeyName = sensorKeyName(stControl.nKey);
        stControl.strKeyName = szKeyName != nullptr ? szKeyName : "";
        stControl.eTarget = keyTarget(stControl.nKey, p_stStore.nCameraID);
        p_stDescription.mapFirst.emplace(stControl.nKey, p_stDescription.vecControls.size());
        p_stDescription.vecControls.push_back(stControl);
    }
    SensorXmlDocument objTrimmed;
    trimStyleDocument(p_stStore.nCameraID, p_stStore.szStyle != nullptr ? p_stStore.szStyle : "", p_stStore.bShowWDR,
                      p_stStore.bShowBeaway, objTrimmed, p_stDescription.stIsp);
    describeFromDocument(objTrimmed.RootElement(), p_stDescription.vecControls);
}

bool descriptionHolds(const CatalogueDescription& p_stDescription, const CatalogueStore& p_stStore) {
    if (p_stDescription.nStoreBuild != p_stStore.nStoreBuild || p_stDescription.nCameraID != p_stStore.nCameraID ||
        p_stDescription.bShowWDR != p_stStore.bShowWDR || p_stDescription.bShowBeaway != p_stStore.bShowBeaway ||
        p_stDescription.vecControls.size() != p_stStore.nKeyValSum)
        return false;
    for (u32 i = 0; i < p_stStore.nKeyValSum; ++i) {
        if (p_stDescription.vecControls[i].nKey != p_stStore.pFactory[i].key) return false;
    }
    return true;
}

void fillCatalogue(ISensorController& p_objController, const CatalogueStore& p_stStore,
                   const CatalogueDescription& p_stDescription, SensorCatalogue& p_stCatalogue) {
    p_stCatalogue.vecControls = p_stDescription.vecControls;
    fillCatalogueValues(p_stStore, p_stCatalogue);
    readIspRanges(p_objController, p_stStore.nCameraID, p_stCatalogue.vecControls);
}

void fillCatalogueValues(const CatalogueStore& p_stStore, SensorCatalogue& p_stCatalogue) {
    p_stCatalogue.nCurScheme = p_stStore.nCurScheme;
    p_stCatalogue.nSchemeSum = p_stStore.nSchemeSum;
    const KeyVal* pCurrent = p_stStore.nCurScheme >= 0 && static_cast<u32>(p_stStore.nCurScheme) <= p_stStore.nSchemeSum
                                 ? p_stStore.ppSchemes[p_stStore.nCurScheme]
                                 : nullptr;
    for (u32 i = 0; i < p_stStore.nKeyValSum; ++i) {
        SensorControl& stControl = p_stCatalogue.vecControls[i];
        stControl.nFactory = p_stStore.pFactory[i].value;
        stControl.stCurrent = schemeValue(pCurrent, p_stStore.nKeyValSum, i, stControl.nKey);
        stControl.vecSchemes.resize(p_stStore.nSchemeSum);
        for (u32 s = 0; s < p_stStore.nSchemeSum; ++s)
            stControl.vecSchemes[s] = schemeValue(p_stStore.ppSchemes[s], p_stStore.nKeyValSum, i, stControl.nKey);
    }
}

CatalogueStore ISensorController::catalogueStore() const {
    return {m_pFctKeyVal,
            m_nKeyValSum,
            m_ppUserKeyVal,
            m_stSysConf.nSchemeSum,
            m_nCurScheme.load(),
            m_stSysConf.szUIStyle,
            m_nCameraID.load(),
            m_bShowWDRFalg.load(),
            g_bShoWBeawayFalg.load(),
            additionsOf(m_pSwitchJournal).nStoreBuild.load()};
}

// The kept description, described again unless it holds for the store and the
// ISP answers as it did (p_bIspAsBefore).
const CatalogueDescription& ISensorController::catalogueDescription(const CatalogueStore& p_stStore,
                                                                    bool p_bIspAsBefore) {
    std::unique_ptr<CatalogueDescription>& pCatalogue = additionsOf(m_pSwitchJournal).pCatalogue;
    if (pCatalogue == nullptr) {
        pCatalogue.reset(new CatalogueDescription());
        describeCatalogue(p_stStore, *pCatalogue);
    } else if (!p_bIspAsBefore || !descriptionHolds(*pCatalogue, p_stStore)) {
        describeCatalogue(p_stStore, *pCatalogue);
    }
    return *pCatalogue;
}

// The catalogue of the channel. Locks; the mutex stays held while the ISP is
// asked for what the trimmed style depends on and for the ranges. The
// description of the controls is made once per store build and kept while the
// display flags and the ISP's answers stay the same; the values are read at
// every call.
bool ISensorController::getControls(SensorCatalogue& p_stCatalogue) {
    SNS_LOCK_CONTROLLER();
    p_stCatalogue = SensorCatalogue{m_nCurScheme.load(), m_stSysConf.nSchemeSum, {}};
    if (m_ppUserKeyVal == nullptr || m_pFctKeyVal == nullptr) return false;
    const CatalogueStore stStore = catalogueStore();
    StyleTrimIsp stIsp;
    queryStyleTrimIsp(stStore.nCameraID, stIsp);
    const CatalogueDescription* pKept = additionsOf(m_pSwitchJournal).pCatalogue.get();
    const bool bIspAsBefore = pKept != nullptr && sameStyleTrimIsp(stIsp, pKept->stIsp);
    fillCatalogue(*this, stStore, catalogueDescription(stStore, bIspAsBefore), p_stCatalogue);
    return true;
}

// The values of a catalogue taken earlier, read again; its description stays. Locks.
bool ISensorController::getControlValues(SensorCatalogue& p_stCatalogue) {
    SNS_LOCK_CONTROLLER();
    if (m_ppUserKeyVal == nullptr || m_pFctKeyVal == nullptr || p_stCatalogue.vecControls.size() != m_nKeyValSum)
        return false;
    for (u32 i = 0; i < m_nKeyValSum; ++i) {
        if (p_stCatalogue.vecControls[i].nKey != m_pFctKeyVal[i].key) return false;
    }
    fillCatalogueValues(catalogueStore(), p_stCatalogue);
    return true;
}
