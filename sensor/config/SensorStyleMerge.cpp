// Style merge: applies the per-model edits of the style diversity document to the UI style.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SensorFile.h"
#include "StringHandler.h"
#include "SysConfig.h"
#include "ZTMutex.h"
#include "config/SensorXml.h"
#include "config/StyleDiversity.h"
#include "diag/SensorDiag.h"
#include "locking/ScopedLock.h"

namespace {

const char kMergeStyleFile[] = "/tmp/merge_style.xml";
// Detail values take part in a condition over at most this many characters.
const size_t kConditionCompareLen = 5;

// Every controller of the process writes and reads back the same merge file;
// this keeps one merge's save and read-back together.
ZTMutex& mergeFileMutex() {
    static ZTMutex s_objMutex;
    return s_objMutex;
}

}  // namespace

namespace stylediversity {

bool conditionMatches(const char* p_szDetail, const TiXmlAttribute* p_pAttr, char (&nVal)[kDetailValueSize]) {
    memset(nVal, 0, sizeof(nVal));
    if (getDetailFieldToStr(p_szDetail, p_pAttr->Name(), nVal) != 0) return false;
    std::vector<std::string> vecItems;
    StringHandler::split(p_pAttr->Value(), vecItems, ",");
    for (const std::string& strItem : vecItems) {
        if (strncmp(strItem.c_str(), nVal, kConditionCompareLen) == 0) return true;
    }
    return strncmp(p_pAttr->Value(), nVal, kConditionCompareLen) == 0;
}

void applyEntry(TiXmlDocument* p_pStyle, const TiXmlElement* node_first, const TiXmlAttribute* modi_attr) {
    const TiXmlElement* node_second = nullptr;
    if (!SNS_CHECK(NULL != (node_second = node_first->FirstChildElement()))) return;
    for (; node_second != nullptr; node_second = node_second->NextSiblingElement()) {
        SNS_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(), modi_attr->Value());
        updateStyleTab(p_pStyle, node_second->Value(), node_second->Attribute("tab_key"),
                       node_second->FirstChildElement());
        SNS_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(), modi_attr->Value());
    }
}

}  // namespace stylediversity

// Applies one edit to the first tab (child element of the style's root) whose
// "key" equals p_szTabKey: "Modify" replaces it by a copy of p_pTab in place,
// "AddAfter" puts a copy of p_pTab directly behind it, "Delete" removes it.
// Any other operation, a missing key or a missing tab to insert changes nothing.
// Always returns 0.
int updateStyleTab(TiXmlDocument* doc_style, const char* p_szOperation, const char* p_szTabKey,
                   const TiXmlElement* p_pTab) {
    TiXmlElement* pRoot = doc_style != nullptr ? doc_style->RootElement() : nullptr;
    TiXmlElement* tab_node = pRoot != nullptr ? pRoot->FirstChildElement() : nullptr;
    if (!SNS_CHECK_TEXT(tab_node != nullptr, "NULL != (tab_node = doc_style->RootElement()->FirstChildElement())"))
        return 0;
    if (p_szOperation == nullptr || p_szTabKey == nullptr) return 0;

    for (; tab_node != nullptr; tab_node = tab_node->NextSiblingElement()) {
        const char* szKey = tab_node->Attribute("key");
        if (szKey == nullptr || strcmp(szKey, p_szTabKey) != 0) continue;
        if (strcmp(p_szOperation, "Modify") == 0) {
            if (p_pTab != nullptr && pRoot->InsertAfterChild(tab_node, *p_pTab) != nullptr)
                pRoot->RemoveChild(tab_node);
        } else if (strcmp(p_szOperation, "AddAfter") == 0) {
            if (p_pTab != nullptr) pRoot->InsertAfterChild(tab_node, *p_pTab);
        } else if (strcmp(p_szOperation, "Delete") == 0) {
            pRoot->RemoveChild(tab_node);
        }
        break;
    }
    return 0;
}

// Merges the style text *ui_style with the diversity text: every entry of the
// diversity document with a condition attribute that the module's detail text
// meets applies its operations to the style. The merged document is saved to
// "/tmp/merge_style.xml" and read back into *ui_style, a heap block that is
// reallocated (it may move). Failures are reported and the merge goes on;
// always returns SNS_SUCCESS. The diversity text stays the caller's.
int mergeStyle(ModuleConfig* p_pModuleConfig, char** ui_style, char* ui_styleDiversity) {
    return mergeStyle(p_pModuleConfig, ui_style, ui_styleDiversity, nullptr);
}

int mergeStyle(ModuleConfig* p_pModuleConfig, char** ui_style, char* ui_styleDiversity, bool* p_pbStyleParsed) {
    if (p_pbStyleParsed != nullptr) *p_pbStyleParsed = false;
    if (ui_style == nullptr) return SNS_SUCCESS;
    const char* szDetail = p_pModuleConfig != nullptr ? p_pModuleConfig->szDetail : "";
    SensorXmlDocument doc_style;
    SensorXmlDocument doc_style_div;
    bool bStyleParsed = SNS_CHECK(doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8));
    if (p_pbStyleParsed != nullptr) *p_pbStyleParsed = bStyleParsed;
    SNS_CHECK(doc_style_div.LoadMem(ui_styleDiversity, TIXML_ENCODING_UTF8));

    char nVal[kDetailValueSize];
    TiXmlElement* node_first = nullptr;
    SNS_CHECK(NULL != (node_first = doc_style_div.RootElement()));
    for (; node_first != nullptr; node_first = node_first->NextSiblingElement()) {
        for (const TiXmlAttribute* modi_attr = node_first->FirstAttribute(); modi_attr != nullptr;
             modi_attr = modi_attr->Next()) {
            SNS_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(), modi_attr->Value());
            if (!stylediversity::conditionMatches(szDetail, modi_attr, nVal)) {
                SNS_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s) nVal(%s)\n", modi_attr->Name(),
                        modi_attr->Value(), nVal);
                continue;
            }
            SNS_DBG("modi_attr->Name()(%s), modi_attr->Value()(%s)\n", modi_attr->Name(), modi_attr->Value());
            stylediversity::applyEntry(&doc_style, node_first, modi_attr);
            break;
        }
    }

    SNS_LOCK(mergeFileMutex());
    doc_style.SaveFile(kMergeStyleFile);
    std::string strStyle;
    doc_style.getXmlString(strStyle);
    SNS_INFO_C(35, "%s\n", strStyle.c_str());

    INT64 file_len = getFileLen(kMergeStyleFile);
    // A length the address space cannot hold is read as an empty file.
    if (file_len < 0 || static_cast<uint64_t>(file_len) >= SIZE_MAX) file_len = 0;
    size_t nBlock = static_cast<size_t>(file_len) + 1;
    // When the block cannot grow, the text it holds stays in place, reported below.
    bool bRead = false;
    char* pBlock = static_cast<char*>(realloc(*ui_style, nBlock));
    if (pBlock != nullptr) {
        *ui_style = pBlock;
        memset(pBlock, 0, nBlock);
        bRead = loadFromFile(kMergeStyleFile, *ui_style, file_len) > 0;
    }
    SNS_CHECK_TEXT(bRead, "loadFromFile(\"/tmp/merge_style.xml\", *ui_style, file_len) > 0");
    return SNS_SUCCESS;
}
