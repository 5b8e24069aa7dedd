// Capability-trimmed style: the UI style edited to the options and defaults the ISP reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ISensorController.h"
#include "SensorFile.h"
#include "config/SensorXml.h"
#include "config/StyleTrim.h"
#include "controller/IspChannel.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

const int kMaxCmdCount = kStyleTrimMaxCmds;
const int kMaxItemCount = 64;  // entries of ia_dynamic_params_attr_st.item
// The style's own value of these commands wins when the ISP offers it; 100 means "no choice".
const u32 kStyleValueCmds[] = {KEY_MAX_SHUTTER, KEY_FIX_SHUTTER, KEY_AUTO_FOCUS_NEAR_LIMIT};
const int kNoStyleChoice = 100;

int boundCount(int p_nCount, int p_nMax) { return p_nCount < 0 ? 0 : (p_nCount > p_nMax ? p_nMax : p_nCount); }

bool hasId(const TiXmlElement* p_pNode, int p_nId) {
    const char* szId = p_pNode->Attribute("id");
    return szId != nullptr && atoi(szId) == p_nId;
}

// The walk shared by the id functions: an element whose "id" is p_nId is
// handed to p_fnVisit and its children are not searched; any other element is
// searched child by child in document order. A non-zero visit result stops the
// walk and is returned.
template <typename Visit>
int walkById(TiXmlElement* p_pNode, int p_nId, Visit& p_fnVisit) {
    if (p_pNode == nullptr) return 0;
    if (hasId(p_pNode, p_nId)) return p_fnVisit(p_pNode);
    for (TiXmlElement* pChild = p_pNode->FirstChildElement(); pChild != nullptr;) {
        TiXmlElement* pNext = pChild->NextSiblingElement();
        int nRet = walkById(pChild, p_nId, p_fnVisit);
        if (nRet != 0) return nRet;
        pChild = pNext;
    }
    return 0;
}

// Trims one element whose "id" is nCmd (see doDnaStyle); p_fnRemoving is told
// of each option child just before it is deleted. A function object, so that
// its lines name the function "operator()" as the walk's visit always did.
struct TrimElement {
    int nCmd;
    const ia_dynamic_params_attr_st& stRange;
    int nItems;

    template <typename Removing>
    int operator()(TiXmlElement* pNode, Removing&& p_fnRemoving) const {
        SNS_DBG("_________________cmd(%d) default(%d)__________________\n", nCmd, stRange.default_val);
        pNode->SetAttribute("value", stRange.default_val);
        for (TiXmlElement* pOption = pNode->FirstChildElement(); pOption != nullptr;) {
            TiXmlElement* pNext = pOption->NextSiblingElement();
            const char* szIndex = pOption->Attribute("index");
            if (szIndex == nullptr) return -1;
            int nIndex = atoi(szIndex);
            bool bOffered = false;
            for (int j = 0; j < nItems && !bOffered; ++j) bOffered = stRange.item[j] == nIndex;
            if (!bOffered) {
                SNS_DBG("_________________delete comboitem(%s)__________________\n", szIndex);
                p_fnRemoving(pOption);
                pNode->RemoveChild(pOption);
            }
            pOption = pNext;
        }
        return 0;
    }
};

// The elements that one trimming visits, found in one walk of the document
// instead of one walk per step. For each id asked, the elements that walkById
// would hand to a visit, in document order: an element carrying the id, but
// none inside another that carries it. A trimming only sets attributes other
// than "id" and deletes elements, so each later step visits exactly the
// elements found here that are still in the document; deleted ones are
// forgotten just before they go.
class StyleMatches {
public:
    // Ids beyond kMaxIds distinct ones are not found.
    static const int kMaxIds = kStyleTrimMaxCmds + 2;

    void addId(int p_nId) {
        for (int k = 0; k < m_nIds; ++k) {
            if (m_anIds[k] == p_nId) return;
        }
        if (m_nIds < kMaxIds) m_anIds[m_nIds++] = p_nId;
    }

    void collect(TiXmlElement* p_pRoot) {
        if (p_pRoot != nullptr && m_nIds > 0) collectFrom(p_pRoot, 0);
    }

    // Visits the elements of p_nId still in the document, in document order,
    // until a visit returns non-zero; returns that result, else 0.
    template <typename Visit>
    int forEach(int p_nId, Visit&& p_fnVisit) {
        for (size_t i = 0; i < m_vecMatches.size(); ++i) {
            if (!m_vecMatches[i].bPresent || m_anIds[m_vecMatches[i].nSlot] != p_nId) continue;
            int nRet = p_fnVisit(m_vecMatches[i].pNode);
            if (nRet != 0) return nRet;
        }
        return 0;
    }

    // The element p_pNode and everything inside it are about to be deleted.
    void forget(TiXmlElement* p_pNode) {
        if (p_pNode->Attribute("id") != nullptr) {
            for (Match& stMatch : m_vecMatches) {
                if (stMatch.pNode == p_pNode) stMatch.bPresent = false;
            }
        }
        for (TiXmlElement* pChild = p_pNode->FirstChildElement(); pChild != nullptr;
             pChild = pChild->NextSiblingElement())
            forget(pChild);
    }

private:
    struct Match {
        TiXmlElement* pNode;
        int nSlot;
        bool bPresent;
    };

    // p_nInside: the slots whose id an ancestor of p_pNode carries.
    void collectFrom(TiXmlElement* p_pNode, uint32_t p_nInside) {
        if (const char* szId = p_pNode->Attribute("id")) {
            const int nId = atoi(szId);
            for (int k = 0; k < m_nIds; ++k) {
                if (m_anIds[k] != nId || (p_nInside >> k & 1u) != 0) continue;
                m_vecMatches.push_back(Match{p_pNode, k, true});
                p_nInside |= 1u << k;
            }
        }
        for (TiXmlElement* pChild = p_pNode->FirstChildElement(); pChild != nullptr;
             pChild = pChild->NextSiblingElement())
            collectFrom(pChild, p_nInside);
    }

    int m_anIds[kMaxIds] = {};
    int m_nIds = 0;
    std::vector<Match> m_vecMatches;
};

// getDnaValbyCmdId over the elements found.
void styleValueOf(StyleMatches& p_objMatches, int p_nId, int& p_nVal) {
    p_objMatches.forEach(p_nId, [&](TiXmlElement* pNode) {
        const char* szValue = pNode->Attribute("value");
        if (szValue != nullptr) p_nVal = atoi(szValue);
        return 0;
    });
}

// removeElementWithId over the elements found: the last one carrying p_nId
// goes, when it has an element as parent.
void removeFoundWithId(StyleMatches& p_objMatches, int p_nId) {
    TiXmlElement* pLast = nullptr;
    p_objMatches.forEach(p_nId, [&](TiXmlElement* pNode) {
        pLast = pNode;
        return 0;
    });
    if (pLast == nullptr) return;
    TiXmlNode* pParent = pLast->Parent();
    if (pParent == nullptr || pParent->ToElement() == nullptr) return;
    p_objMatches.forget(pLast);
    pParent->RemoveChild(pLast);
}

bool usesStyleValue(u32 p_nCmd) {
    for (u32 nCmd : kStyleValueCmds) {
        if (nCmd == p_nCmd) return true;
    }
    return false;
}

// For the commands whose style value wins: when the style's value of the
// command is one the ISP offers, it becomes the range's default. These lines
// are printed whatever the debug level.
void preferStyleValue(StyleMatches& p_objMatches, int i, u32 p_nCmd, ia_dynamic_params_attr_st& dnaParamList) {
    int nVal = 0;
    styleValueOf(p_objMatches, static_cast<int>(p_nCmd), nVal);
    if (nVal == kNoStyleChoice) return;
    SNS_PRINT("dnaCmdList.cmd_list[%d] = dnaParamList.items_cnt(%d)\n", i, dnaParamList.items_cnt);
    for (int j = 0; j < dnaParamList.items_cnt; ++j) {
        SNS_PRINT(" dnaParamList.item[%d] = %d nVal = %d \n", j, dnaParamList.item[j], nVal);
        if (dnaParamList.item[j] == nVal) {
            dnaParamList.default_val = nVal;
            break;
        }
    }
}

}  // namespace

// Trims every element whose "id" is p_nCmd to the command's range: its "value"
// becomes the range's default and its option children whose "index" the range
// does not list are deleted. Returns -1 at once when an option child has no
// "index" (what was done stays done), else 0.
int doDnaStyle(TiXmlElement* p_pRoot, int p_nCmd, const ia_dynamic_params_attr_st* p_pRange) {
    if (p_pRange == nullptr) return 0;
    const int nItems = boundCount(p_pRange->items_cnt, kMaxItemCount);
    const TrimElement trimOne{p_nCmd, *p_pRange, nItems};
    auto trim = [&](TiXmlElement* pNode) { return trimOne(pNode, [](TiXmlElement*) {}); };
    return walkById(p_pRoot, p_nCmd, trim);
}

// Sets p_nVal to the "value" of the last element in document order whose "id"
// is p_nId and that has a "value"; without one p_nVal keeps its value. Returns 0.
int getDnaValbyCmdId(TiXmlElement* p_pRoot, int p_nId, int& p_nVal) {
    auto read = [&](TiXmlElement* pNode) {
        const char* szValue = pNode->Attribute("value");
        if (szValue != nullptr) p_nVal = atoi(szValue);
        return 0;
    };
    return walkById(p_pRoot, p_nId, read);
}

// Sets p_pNode to the last element in document order whose "id" is p_nId;
// without one p_pNode is unchanged. Returns 0.
int getNodebyCmdId(TiXmlElement* p_pRoot, int p_nId, TiXmlElement*& p_pNode) {
    auto take = [&](TiXmlElement* pNode) {
        p_pNode = pNode;
        return 0;
    };
    return walkById(p_pRoot, p_nId, take);
}

// Removes p_pNode (destroying it) from its parent element; the root of a
// document is left alone. -1 when either argument is null, else 0.
int DeleteNode(TiXmlElement* p_pRoot, TiXmlElement* p_pNode) {
    if (p_pRoot == nullptr || p_pNode == nullptr) return -1;
    TiXmlNode* pParent = p_pNode->Parent();
    if (pParent != nullptr && pParent->ToElement() != nullptr) pParent->RemoveChild(p_pNode);
    return 0;
}

// Marks the highlight and backlight switches as excluding each other: every
// element with id 112 gets "enable_list" "128", with id 128 "112". Returns 0.
int ModifyNodebyCmdId(TiXmlElement* p_pRoot, int p_nId) {
    auto mark = [&](TiXmlElement* pNode) {
        if (p_nId == KEY_HLC_SWITCH) {
            pNode->SetAttribute("enable_list", "128");
        } else if (p_nId == KEY_BLC_SWITCH) {
            pNode->SetAttribute("enable_list", "112");
        }
        return 0;
    };
    return walkById(p_pRoot, p_nId, mark);
}

// Asks the list and each listed command's range, as the trimming does.
void queryStyleTrimIsp(int p_nCameraID, StyleTrimIsp& p_stIsp) {
    memset(&p_stIsp, 0, sizeof(p_stIsp));
    p_stIsp.bListRead = SNS_SUCCESS == ia_ioctrl_v2(ispChannelOf(p_nCameraID), IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                                    IA_CMD_OPT_GET, static_cast<void*>(&p_stIsp.stList));
    if (!p_stIsp.bListRead) memset(&p_stIsp.stList, 0, sizeof(p_stIsp.stList));
    const int nCmdCnt = boundCount(p_stIsp.stList.cmd_cnt, kMaxCmdCount);
    for (int i = 0; i < nCmdCnt; ++i) {
        p_stIsp.abRangeRead[i] =
            SNS_SUCCESS == ia_ioctrl_v2(ispChannelOf(p_nCameraID), static_cast<ia_cmd_e>(p_stIsp.stList.cmd_list[i]),
                                        IA_CMD_OPT_GET_PARAM_RNAGE, static_cast<void*>(&p_stIsp.astRanges[i]));
    }
}

// The ISP's records are plain 32-bit words, zeroed before their queries, so their bytes compare.
bool sameStyleTrimIsp(const StyleTrimIsp& p_stFirst, const StyleTrimIsp& p_stSecond) {
    if (p_stFirst.bListRead != p_stSecond.bListRead ||
        memcmp(&p_stFirst.stList, &p_stSecond.stList, sizeof(p_stFirst.stList)) != 0)
        return false;
    for (int i = 0; i < kMaxCmdCount; ++i) {
        if (p_stFirst.abRangeRead[i] != p_stSecond.abRangeRead[i] ||
            memcmp(&p_stFirst.astRanges[i], &p_stSecond.astRanges[i], sizeof(p_stFirst.astRanges[i])) != 0)
            return false;
    }
    return true;
}

int styleTrimCmdIndex(const StyleTrimIsp& p_stIsp, u32 p_nCmd) {
    const int nCmdCnt = boundCount(p_stIsp.stList.cmd_cnt, kMaxCmdCount);
    for (int i = 0; i < nCmdCnt; ++i) {
        if (p_stIsp.stList.cmd_list[i] == p_nCmd) return i;
    }
    return -1;
}

// Parses the style and trims it to what the ISP of camera p_channelID (ISP
// channel p_channelID - 1) reports, recording the ISP's answers; see getDnaStyle.
void trimStyleDocument(int p_channelID, const char* szStyle, bool p_bShowWDRFalg, bool p_bShowBeaway,
                       SensorXmlDocument& objStyleXmlDoc, StyleTrimIsp& p_stIsp) {
    memset(&p_stIsp, 0, sizeof(p_stIsp));
    dnaCmdList_st& stCmdList = p_stIsp.stList;
    p_stIsp.bListRead =
        SNS_CHECK_TEXT(SNS_SUCCESS == ia_ioctrl_v2(ispChannelOf(p_channelID), IA_CMD_DYNAMIC_PARAMS_CMDS_GET,
                                                   IA_CMD_OPT_GET, static_cast<void*>(&stCmdList)),
                       "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, "
                       "IA_CMD_OPT_GET, (void*)(&dnaCmdList))");
    if (!p_stIsp.bListRead) memset(&stCmdList, 0, sizeof(stCmdList));

    SNS_CHECK(objStyleXmlDoc.LoadMem(szStyle, TIXML_ENCODING_UTF8));
    TiXmlElement* pRoot = objStyleXmlDoc.RootElement();

    SNS_DBG("dnaCmdList.cmd_cnt(%d)\n", stCmdList.cmd_cnt);
    const int nCmdCnt = boundCount(stCmdList.cmd_cnt, kMaxCmdCount);
    StyleMatches objMatches;
    for (int i = 0; i < nCmdCnt; ++i) objMatches.addId(static_cast<int>(stCmdList.cmd_list[i]));
    if (p_bShowWDRFalg) objMatches.addId(KEY_EMPTY1);
    if (p_bShowBeaway) objMatches.addId(KEY_EMPTY2);
    objMatches.collect(pRoot);
    auto forget = [&objMatches](TiXmlElement* pNode) { objMatches.forget(pNode); };
    for (int i = 0; i < nCmdCnt; ++i) {
        const u32 nCmd = stCmdList.cmd_list[i];
        SNS_DBG("dnaCmdList.cmd_list[%d] = cmd(%d)\n", i, static_cast<int>(nCmd));
        // A failed query leaves no range for this command: its elements stay as they are.
        p_stIsp.abRangeRead[i] = SNS_CHECK_TEXT(
            SNS_SUCCESS == ia_ioctrl_v2(ispChannelOf(p_channelID), static_cast<ia_cmd_e>(nCmd),
                                        IA_CMD_OPT_GET_PARAM_RNAGE, static_cast<void*>(&p_stIsp.astRanges[i])),
            "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], "
            "IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&dnaParamList))");
        if (!p_stIsp.abRangeRead[i]) continue;
        ia_dynamic_params_attr_st dnaParamList = p_stIsp.astRanges[i];
        dnaParamList.items_cnt = boundCount(dnaParamList.items_cnt, kMaxItemCount);
        if (usesStyleValue(nCmd)) preferStyleValue(objMatches, i, nCmd, dnaParamList);
        const int nItems = boundCount(dnaParamList.items_cnt, kMaxItemCount);
        const TrimElement trimOne{static_cast<int>(nCmd), dnaParamList, nItems};
        const int nTrimmed =
            objMatches.forEach(static_cast<int>(nCmd), [&](TiXmlElement* pNode) { return trimOne(pNode, forget); });
        SNS_CHECK_TEXT(SNS_SUCCESS == nTrimmed,
                       "SNS_SUCCESS == doDnaStyle(objStyleXmlDoc.RootElement(), dnaCmdList.cmd_list[i], "
                       "&dnaParamList)");
    }

    if (p_bShowWDRFalg) removeFoundWithId(objMatches, KEY_EMPTY1);
    if (p_bShowBeaway) removeFoundWithId(objMatches, KEY_EMPTY2);
}

// Produces in p_strOut the style text trimmed to what the ISP of camera
// p_channelID (ISP channel p_channelID - 1) reports: for each listed command the
// ISP's default and offered options (for 49, 50 and 1537 the style's own value
// when offered), the element with id 10 dropped when p_bShowWDRFalg is set and
// the one with id 11 when g_bShoWBeawayFalg is. Failed queries and parses are
// reported and the trimming goes on; always returns SNS_SUCCESS.
int getDnaStyle(int p_channelID, const char* szStyle, std::string& p_strOut, bool p_bShowWDRFalg) {
    SensorXmlDocument objStyleXmlDoc;
    StyleTrimIsp stIsp;
    trimStyleDocument(p_channelID, szStyle, p_bShowWDRFalg, g_bShoWBeawayFalg.load(std::memory_order_relaxed),
                      objStyleXmlDoc, stIsp);
    objStyleXmlDoc.SaveFile();
    objStyleXmlDoc.getXmlString(p_strOut);
    return SNS_SUCCESS;
}
