// Factory defaults: the {id, value} pairs of the capability-trimmed style, in document order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ISensorController.h"
#include "SensorFile.h"
#include "config/SensorXml.h"
#include "diag/SensorDiag.h"

namespace {

const u32 kUnbounded = UINT32_MAX;

// Collects the subtree's elements that carry both "id" and "value", an element
// before its descendants. -1 when an element did not fit p_nCapacity (the walk
// stops there), else 0.
int collectKeyVals(const TiXmlElement* p_pNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity) {
    if (p_pNode == nullptr) return 0;
    const char* szId = p_pNode->Attribute("id");
    const char* szValue = p_pNode->Attribute("value");
    if (szId != nullptr && szValue != nullptr) {
        if (*p_pnKeyValNum >= p_nCapacity) return -1;
        p_pKeyVal[*p_pnKeyValNum].key = static_cast<u32>(atoi(szId));
        p_pKeyVal[*p_pnKeyValNum].value = atoi(szValue);
        ++*p_pnKeyValNum;
    }
    for (const TiXmlElement* pChild = p_pNode->FirstChildElement(); pChild != nullptr;
         pChild = pChild->NextSiblingElement()) {
        if (collectKeyVals(pChild, p_pKeyVal, p_pnKeyValNum, p_nCapacity) != 0) return -1;
    }
    return 0;
}

}  // namespace

// Appends {id, value} of every element of the subtree with both attributes to
// p_pKeyVal at index *p_pnKeyValNum onwards, in document order. The array must
// have room for all of them. Always returns 0.
int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum) {
    if (p_pnKeyValNum == nullptr) return 0;
    collectKeyVals(pRootNode, p_pKeyVal, p_pnKeyValNum, p_pKeyVal != nullptr ? kUnbounded : 0);
    return 0;
}

// As above, for an array of p_nCapacity entries: stops when the next entry
// would not fit and returns -1; 0 when every entry fitted.
int style2KeyVal(TiXmlElement* pRootNode, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, u32 p_nCapacity) {
    if (p_pnKeyValNum == nullptr) return -1;
    return collectKeyVals(pRootNode, p_pKeyVal, p_pnKeyValNum, p_pKeyVal != nullptr ? p_nCapacity : 0);
}

// Fills p_pKeyVal (p_nCapacity entries) with the factory parameter list read
// out of the style trimmed by getDnaStyle, and *p_pnKeyValNum with its length.
// A list longer than the array is cut to it and reported. Always returns SNS_SUCCESS.
int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, bool p_bShowWDRFalg,
               u32 p_nCapacity) {
    if (p_pnKeyValNum == nullptr) return SNS_SUCCESS;
    std::string strDnaStyle;
    getDnaStyle(p_channelID, p_szStyle, strDnaStyle, p_bShowWDRFalg);
    SensorXmlDocument objDnaStyleDoc;
    SNS_CHECK(objDnaStyleDoc.LoadMem(strDnaStyle.c_str(), TIXML_ENCODING_UTF8));
    *p_pnKeyValNum = 0;
    TiXmlElement* pRootNode = objDnaStyleDoc.RootElement();
    SNS_CHECK_TEXT(SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum, p_nCapacity),
                   "SNS_SUCCESS == style2KeyVal(pRootNode, p_pKeyVal, p_pnKeyValNum)", "p_pnKeyValNum(%u)\n",
                   *p_pnKeyValNum);
    return SNS_SUCCESS;
}

// The factory list for the controller's factory buffer, which holds
// ISensorController::kFactoryCapacity entries; see the variant above.
int getFctData(int p_channelID, char* p_szStyle, KeyVal* p_pKeyVal, u32* p_pnKeyValNum, bool p_bShowWDRFalg) {
    return getFctData(p_channelID, p_szStyle, p_pKeyVal, p_pnKeyValNum, p_bShowWDRFalg,
                      ISensorController::kFactoryCapacity);
}
