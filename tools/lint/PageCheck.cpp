// A module's page through the library's merge and trimming, entry by entry.
#include "PageCheck.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DiversityRules.h"
#include "ModuleConfigure.h"
#include "SensorFile.h"
#include "StyleRules.h"
#include "SysConfig.h"
#include "XmlFile.h"
#include "config/SensorXml.h"
#include "config/StyleDiversity.h"

namespace sensorlint {

namespace {

// The display flags as init has them at the first start of a channel: the WDR
// flag of a new controller and the global beaway flag are both set, so the
// trimming leaves out the settings 10 and 11.
const bool kStartWdrFlag = true;

// The style rules on a page text (and its factory list when asked).
Faults pageFaults(const std::string& p_strText, const KeyNames& p_objKeys, StyleText p_eText) {
    Faults faults;
    XmlFile page;
    page.parse(p_strText, "");
    if (page.document() == nullptr) return faults;
    checkStyle(*page.document(), p_objKeys, p_eText, faults);
    std::vector<const TiXmlElement*> elements = factoryElements(page.document()->RootElement());
    checkFactoryList(factoryListOf(*page.document()), &elements, p_objKeys, faults);
    return faults;
}

// The text mergeStyle gives of a merged document: what its save writes.
std::string savedText(const TiXmlDocument& p_objDocument) {
    char* szText = nullptr;
    size_t nSize = 0;
    FILE* pStream = open_memstream(&szText, &nSize);
    if (pStream == nullptr) return "";
    p_objDocument.SaveFile(pStream);
    fclose(pStream);
    std::string text(szText, strnlen(szText, nSize));
    free(szText);
    return text;
}

// The first condition of a diversity entry that the module's detail text
// meets, as mergeStyle looks for it; null when the entry does not apply.
const TiXmlAttribute* metCondition(const char* p_szDetail, const TiXmlElement* p_pEntry) {
    char value[kDetailValueSize];
    for (const TiXmlAttribute* a = p_pEntry->FirstAttribute(); a != nullptr; a = a->Next())
        if (stylediversity::conditionMatches(p_szDetail, a, value)) return a;
    return nullptr;
}

// The first element with the id under p_pElement whose name is p_szName (any name when null).
const TiXmlElement* settingIn(const TiXmlElement* p_pElement, uint32_t p_nId, const char* p_szName) {
    if (p_pElement == nullptr) return nullptr;
    const char* id = p_pElement->Attribute("id");
    uint32_t value = 0;
    if (id != nullptr && parseDecimalU32(id, value) && value == p_nId) {
        const char* name = p_pElement->Attribute("name");
        if (p_szName == nullptr || (name != nullptr && strcmp(name, p_szName) == 0)) return p_pElement;
    }
    for (const TiXmlElement* e = p_pElement->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        if (const TiXmlElement* found = settingIn(e, p_nId, p_szName)) return found;
    return nullptr;
}

const TiXmlElement* rootOf(const XmlFile* p_pFile) {
    return p_pFile != nullptr && p_pFile->document() != nullptr ? p_pFile->document()->RootElement() : nullptr;
}

// A menu gap at the style element the page's setting came from: the style's
// own element with that id and name, else the diversity document's, else the
// style's element with that id.
void reportGapAtStyle(const PageInput& p_stInput, const KeyNames& p_objKeys, const std::string& p_strPrefix,
                      const OfferedGap& p_stGap, Report& p_objReport) {
    const char* name = p_stGap.setting->Attribute("name");
    const XmlFile* file = p_stInput.style;
    const TiXmlElement* at = name != nullptr ? settingIn(rootOf(p_stInput.style), p_stGap.command, name) : nullptr;
    if (at == nullptr && name != nullptr) {
        at = settingIn(rootOf(p_stInput.diversity), p_stGap.command, name);
        if (at != nullptr) file = p_stInput.diversity;
    }
    if (at == nullptr) at = settingIn(rootOf(p_stInput.style), p_stGap.command, nullptr);
    if (at == nullptr) return;
    const char* type = at->Attribute("type");
    const char* label = at->Attribute("name");
    std::string control = std::string(type != nullptr ? type : "setting") + " " + p_objKeys.describe(p_stGap.command);
    if (label != nullptr) control += " '" + std::string(label) + "'";
    std::string model = p_stInput.modelName;
    if (p_stGap.range != nullptr)
        model += ":" + std::to_string(p_stGap.range->Row()) + ":" + std::to_string(p_stGap.range->Column());
    std::string reason;
    if (p_stGap.emptyMenu) {
        reason = control + " offers none of the items the sensor lists for command " + std::to_string(p_stGap.command) +
                 " (" + model + "): the trimming leaves it an empty menu";
    } else {
        reason = control + " has no option for items " + numberList(p_stGap.missing) +
                 " that the sensor lists for command " + std::to_string(p_stGap.command) + " (" + model +
                 "): those values have no menu entry";
    }
    Fault fault = faultAt(kRuleModelItemsOffered, at, p_strPrefix + ": " + reason);
    fault.subject = p_stGap.command;
    addFaults(p_objReport, file->name(), {fault});
}

void report(Report& p_objReport, const std::string& p_strFile, const TiXmlBase* p_pAt, const std::string& p_strPrefix,
            Fault p_stFault) {
    p_stFault.line = p_pAt != nullptr ? p_pAt->Row() : 0;
    p_stFault.column = p_pAt != nullptr ? p_pAt->Column() : 0;
    p_stFault.reason = p_strPrefix + p_stFault.reason;
    addFaults(p_objReport, p_strFile, {p_stFault});
}

}  // namespace

PageResult checkPage(const PageInput& p_stInput, const KeyNames& p_objKeys, FlaggedCommands& p_setFlagged,
                     Report& p_objReport) {
    PageResult result;
    const int nIspChannel = p_stInput.camera - 1;
    const std::string prefix =
        "module " + std::to_string(p_stInput.module->getModuleId()) + ", camera " + std::to_string(p_stInput.camera);

    // The page as init builds it: the system configuration merges the style chosen for the device.
    SysConfig stSysConf;
    memset(&stSysConf, 0, sizeof stSysConf);
    initSysConf(p_stInput.camera, *p_stInput.module, &stSysConf);
    const std::string strPage = stSysConf.szUIStyle != nullptr ? stSysConf.szUIStyle : "";
    const ModuleConfig stConfig = stSysConf.moduleConfig;
    uinitSysConf(&stSysConf);

    // The same merge entry by entry, a fault first seen after an entry being
    // that entry's: mergeStyle's steps taken one entry at a time on one
    // document, read from the style once and saved after each step as the
    // merge reads and saves it; an entry whose conditions the module does not
    // meet leaves it as it is.
    std::set<std::string> seen = p_stInput.known;
    SensorXmlDocument stage;
    stage.LoadMem(p_stInput.style->text().c_str(), TIXML_ENCODING_UTF8);
    std::string strStage = savedText(stage);
    for (const Fault& f : pageFaults(strStage, p_objKeys, StyleText::Document)) seen.insert(f.identity());
    if (p_stInput.diversity != nullptr && p_stInput.diversity->document() != nullptr) {
        for (const TiXmlElement* entry : diversityEntries(*p_stInput.diversity->document())) {
            const TiXmlAttribute* condition = metCondition(stConfig.szDetail, entry);
            if (condition == nullptr) continue;
            stylediversity::applyEntry(&stage, entry, condition);
            std::string strNext = savedText(stage);
            if (strNext == strStage) continue;
            strStage = strNext;
            for (const Fault& f : pageFaults(strStage, p_objKeys, StyleText::Document)) {
                if (seen.insert(f.identity()).second) {
                    report(p_objReport, p_stInput.diversity->name(), entry,
                           prefix + ", after entry " + entryTag(entry) + ": ", f);
                }
            }
        }
    }

    XmlFile page;
    page.parse(strPage, "");
    if (p_stInput.model != nullptr && page.document() != nullptr) {
        Faults faults;
        std::vector<OfferedGap> gaps;
        checkItemsOffered(*p_stInput.model, nIspChannel, *page.document(), prefix + ": ", faults, p_setFlagged, &gaps);
        addFaults(p_objReport, p_stInput.modelName, faults);
        for (const OfferedGap& gap : gaps) reportGapAtStyle(p_stInput, p_objKeys, prefix, gap, p_objReport);
    }

    // The trimming to the sensor's ranges: what it breaks is the sensor model's,
    // unless a model rule has named that command already. Without a model the
    // host ISP lists nothing, unlike any camera's: the trimmed page is not judged.
    std::string strTrimmed;
    const bool bTrimmed = p_stInput.model != nullptr;
    if (bTrimmed) {
        getDnaStyle(p_stInput.camera, strPage.c_str(), strTrimmed, kStartWdrFlag);
        const ModelChannel* channel = p_stInput.model->channel(nIspChannel);
        for (const Fault& f : pageFaults(strTrimmed, p_objKeys, StyleText::Page)) {
            if (!seen.insert(f.identity()).second) continue;
            if (f.subject >= 0 && p_setFlagged.count({nIspChannel, static_cast<uint32_t>(f.subject)}) != 0) continue;
            const TiXmlBase* at = p_stInput.model->root();
            if (channel != nullptr && f.subject >= 0) {
                auto range = channel->ranges.find(static_cast<uint32_t>(f.subject));
                if (range != channel->ranges.end()) at = range->second.at;
            }
            report(p_objReport, p_stInput.modelName, at, prefix + ", trimmed to the sensor's ranges: ", f);
        }
    }

    // The factory list init takes, with room for every element that could give
    // an entry: getFctData's, which reads it from the trimming above (made
    // again when there is none at hand).
    u32 nCapacity =
        static_cast<u32>(page.document() != nullptr ? factoryElements(page.document()->RootElement()).size() + 1 : 1);
    result.factory.resize(nCapacity);
    u32 nCount = 0;
    if (bTrimmed) {
        SensorXmlDocument trimmed;
        trimmed.LoadMem(strTrimmed.c_str(), TIXML_ENCODING_UTF8);
        style2KeyVal(trimmed.RootElement(), result.factory.data(), &nCount, nCapacity);
    } else {
        std::vector<char> style(strPage.begin(), strPage.end());
        style.push_back('\0');
        getFctData(p_stInput.camera, style.data(), result.factory.data(), &nCount, kStartWdrFlag, nCapacity);
    }
    result.factory.resize(nCount < nCapacity ? nCount : nCapacity);
    return result;
}

}  // namespace sensorlint
