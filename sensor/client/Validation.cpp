// Validation of a parameter text: each pair checked against the catalogue and
// the ISP's correction, without applying anything.
#include <cctype>
#include <climits>
#include <cstring>

#include "ISensorController.h"
#include "client/Catalogue.h"
#include "controller/ControllerAdditions.h"
#include "controller/IspChannel.h"
#include "diag/SensorDiag.h"
#include "locking/ControllerLock.h"

namespace {

bool isSeparator(char p_cChar) { return p_cChar == ',' || isspace(static_cast<unsigned char>(p_cChar)) != 0; }

// Reads white space, an optional sign and digits at p_nPos into a signed 32-bit
// number, as setParameters reads each field; false when there are no digits or
// the number does not fit.
bool readField(const std::string& p_strText, size_t& p_nPos, s32& p_nValue) {
    size_t nPos = p_nPos;
    while (nPos < p_strText.size() && isspace(static_cast<unsigned char>(p_strText[nPos]))) ++nPos;
    bool bNegative = false;
    if (nPos < p_strText.size() && (p_strText[nPos] == '+' || p_strText[nPos] == '-')) {
        bNegative = p_strText[nPos] == '-';
        ++nPos;
    }
    const size_t nDigits = nPos;
    const long long nLimit = bNegative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long nMagnitude = 0;
    for (; nPos < p_strText.size() && isdigit(static_cast<unsigned char>(p_strText[nPos])); ++nPos) {
        nMagnitude = nMagnitude * 10 + (p_strText[nPos] - '0');
        if (nMagnitude > nLimit) return false;
    }
    if (nPos == nDigits) return false;
    p_nValue = static_cast<s32>(bNegative ? -nMagnitude : nMagnitude);
    p_nPos = nPos;
    return true;
}

// A stretch "(" ... ")" that is exactly one pair; the key keeps its 32-bit pattern.
bool readPair(const std::string& p_strStretch, u32& p_nKey, s32& p_nValue) {
    size_t nPos = 1;
    s32 nKey = 0;
    if (!readField(p_strStretch, nPos, nKey)) return false;
    if (nPos >= p_strStretch.size() || p_strStretch[nPos] != ',') return false;
    ++nPos;
    if (!readField(p_strStretch, nPos, p_nValue)) return false;
    if (nPos + 1 != p_strStretch.size()) return false;  // only the ")" may follow the value
    p_nKey = static_cast<u32>(nKey);
    return true;
}

bool inMenu(const SensorControl& p_stControl, s32 p_nValue) {
    for (const SensorMenuItem& stItem : p_stControl.vecMenu) {
        if (stItem.nIndex == p_nValue) return true;
    }
    return false;
}

// The verdict that counts: the first that applies of malformed, unknown key,
// outside the range, outside the menu, corrected by the ISP.
SensorPairCheck checkStretch(const ParamStretch& p_stStretch, const CatalogueDescription& p_stDescription,
                             const dnaCmdList_st& p_stIspList, int p_nIspChannel) {
    SensorPairCheck stCheck = {SNS_PAIR_MALFORMED, p_stStretch.strText, p_stStretch.nOffset, 0, 0, false, 0};
    if (!p_stStretch.bPair) return stCheck;
    stCheck.nKey = p_stStretch.nKey;
    stCheck.nValue = p_stStretch.nValue;
    stCheck.nCorrected = p_stStretch.nValue;
    auto it = p_stDescription.mapFirst.find(p_stStretch.nKey);
    if (it == p_stDescription.mapFirst.end()) {
        stCheck.eVerdict = SNS_PAIR_UNKNOWN_KEY;
        return stCheck;
    }
    // The correction asked of a copy, as keyval_correct asks it of the cache.
    if (dynamicCmdListed(p_stIspList, p_stStretch.nKey)) {
        s32 nCorrected = p_stStretch.nValue;
        if (SNS_SUCCESS == ia_ioctrl_v2(p_nIspChannel, static_cast<ia_cmd_e>(p_stStretch.nKey),
                                        IA_CMD_OPT_CORRECT_PARAM, &nCorrected) &&
            nCorrected != p_stStretch.nValue) {
            stCheck.bIspCorrects = true;
            stCheck.nCorrected = nCorrected;
        }
    }
    stCheck.eVerdict = styleVerdict(p_stDescription.vecControls[it->second], p_stStretch.nValue);
    if (stCheck.eVerdict == SNS_PAIR_ACCEPTED && stCheck.bIspCorrects) stCheck.eVerdict = SNS_PAIR_CORRECTED;
    return stCheck;
}

}  // namespace

const char* sensorPairVerdictName(SensorPairVerdict p_eVerdict) {
    switch (p_eVerdict) {
        case SNS_PAIR_ACCEPTED:
            return "accepted";
        case SNS_PAIR_MALFORMED:
            return "malformed";
        case SNS_PAIR_UNKNOWN_KEY:
            return "unknown key";
        case SNS_PAIR_OUTSIDE_RANGE:
            return "outside the range";
        case SNS_PAIR_OUTSIDE_MENU:
            return "outside the menu";
        case SNS_PAIR_CORRECTED:
            return "corrected by the ISP";
    }
    return "?";
}

std::vector<ParamStretch> splitParameterText(const std::string& p_strText) {
    std::vector<ParamStretch> vecStretches;
    size_t nPos = 0;
    while (nPos < p_strText.size()) {
        const char cChar = p_strText[nPos];
        if (isSeparator(cChar)) {
            ++nPos;
            continue;
        }
        ParamStretch stStretch = {nPos, std::string(), false, 0, 0};
        size_t nEnd;
        if (cChar == '(') {
            const size_t nClose = p_strText.find(')', nPos);
            nEnd = nClose == std::string::npos ? p_strText.size() : nClose + 1;
            stStretch.strText = p_strText.substr(nPos, nEnd - nPos);
            stStretch.bPair =
                nClose != std::string::npos && readPair(stStretch.strText, stStretch.nKey, stStretch.nValue);
        } else {
            nEnd = nPos;
            while (nEnd < p_strText.size() && p_strText[nEnd] != '(' && !isSeparator(p_strText[nEnd])) ++nEnd;
            stStretch.strText = p_strText.substr(nPos, nEnd - nPos);
        }
        vecStretches.push_back(stStretch);
        nPos = nEnd;
    }
    return vecStretches;
}

SensorPairVerdict styleVerdict(const SensorControl& p_stControl, s32 p_nValue) {
    if (p_stControl.bHasRange) {
        if (p_nValue < p_stControl.nMin || p_nValue > p_stControl.nMax) return SNS_PAIR_OUTSIDE_RANGE;
        const long long nOffset = static_cast<long long>(p_nValue) - p_stControl.nMin;
        if (p_stControl.nStep > 0 && nOffset % p_stControl.nStep != 0) return SNS_PAIR_OUTSIDE_RANGE;
    }
    if (!p_stControl.vecMenu.empty() && !inMenu(p_stControl, p_nValue)) return SNS_PAIR_OUTSIDE_MENU;
    return SNS_PAIR_ACCEPTED;
}

// Checks every stretch of a parameter text against the description of the
// controls and, for the keys the ISP lists, the ISP's correction of a copy of
// the value. Nothing is applied or recorded, and the style is neither trimmed
// nor parsed while the kept description holds: the ISP is asked for its list
// and for the range of each listed key of the text, and the description is
// made again only when one of them differs from what the trimming was told.
// Locks; the mutex stays held while the ISP is asked.
bool ISensorController::validateParameters(const std::string& p_strParameters,
                                           std::vector<SensorPairCheck>& p_vecChecks) {
    SNS_LOCK_CONTROLLER();
    p_vecChecks.clear();
    if (m_ppUserKeyVal == nullptr || m_pFctKeyVal == nullptr) return false;
    const std::vector<ParamStretch> vecStretches = splitParameterText(p_strParameters);
    if (vecStretches.empty()) return true;

    const CatalogueStore stStore = catalogueStore();
    const int nIspChannel = ispChannelOf(stStore.nCameraID);
    dnaCmdList_st stIspList = {};
    const bool bListRead =
        SNS_SUCCESS == ia_ioctrl_v2(nIspChannel, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, &stIspList);
    if (!bListRead) stIspList = dnaCmdList_st();  // no list, no corrections
    const CatalogueDescription* pKept = additionsOf(m_pSwitchJournal).pCatalogue.get();
    bool bIspAsBefore = pKept != nullptr && pKept->stIsp.bListRead == bListRead &&
                        memcmp(&pKept->stIsp.stList, &stIspList, sizeof(stIspList)) == 0;
    for (size_t i = 0; bIspAsBefore && i < vecStretches.size(); ++i) {
        if (!vecStretches[i].bPair) continue;
        const int nListed = styleTrimCmdIndex(pKept->stIsp, vecStretches[i].nKey);
        if (nListed < 0) continue;
        ia_dynamic_params_attr_st stRange = {};
        const bool bRangeRead = SNS_SUCCESS == ia_ioctrl_v2(nIspChannel, static_cast<ia_cmd_e>(vecStretches[i].nKey),
                                                            IA_CMD_OPT_GET_PARAM_RNAGE, &stRange);
        bIspAsBefore = pKept->stIsp.abRangeRead[nListed] == bRangeRead &&
                       memcmp(&pKept->stIsp.astRanges[nListed], &stRange, sizeof(stRange)) == 0;
    }
    const CatalogueDescription& stDescription = catalogueDescription(stStore, bIspAsBefore);

    bool bAllAccepted = true;
    for (const ParamStretch& stStretch : vecStretches) {
        p_vecChecks.push_back(checkStretch(stStretch, stDescription, stIspList, nIspChannel));
        bAllAccepted &= p_vecChecks.back().eVerdict == SNS_PAIR_ACCEPTED;
    }
    return bAllAccepted;
}
