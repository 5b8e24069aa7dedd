// Parameter text codec: "(key,value)" pairs to and from KeyVal arrays, and ISP capability correction.
#include "SensorKeyVal.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>

#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"

namespace {

// Reads one "%d" field at p_nPos of p_strText: white space, an optional sign, then
// digits. Advances p_nPos past the number. False when there are no digits or the
// number does not fit a signed 32-bit integer (such a field is not read at all).
bool scanDecimal(const std::string& p_strText, size_t& p_nPos, s32& p_nValue) {
    size_t nPos = p_nPos;
    while (nPos < p_strText.size() && isspace(static_cast<unsigned char>(p_strText[nPos]))) ++nPos;
    bool bNegative = false;
    if (nPos < p_strText.size() && (p_strText[nPos] == '+' || p_strText[nPos] == '-')) {
        bNegative = p_strText[nPos] == '-';
        ++nPos;
    }
    size_t nDigits = nPos;
    long long nMagnitude = 0;
    const long long nLimit = bNegative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    bool bFits = true;
    while (nPos < p_strText.size() && isdigit(static_cast<unsigned char>(p_strText[nPos]))) {
        if (bFits) {
            nMagnitude = nMagnitude * 10 + (p_strText[nPos] - '0');
            if (nMagnitude > nLimit) bFits = false;
        }
        ++nPos;
    }
    if (nPos == nDigits || !bFits) return false;
    p_nValue = static_cast<s32>(bNegative ? -nMagnitude : nMagnitude);
    p_nPos = nPos;
    return true;
}

// Reads a stretch "(" ... ")" as the format "(%d,%d)": true only when both numbers
// are read. What follows the value inside the stretch is ignored.
bool scanPair(const std::string& p_strStretch, KeyVal& p_stEntry) {
    size_t nPos = 1;  // past the "("
    s32 nKey = 0;
    s32 nValue = 0;
    if (!scanDecimal(p_strStretch, nPos, nKey)) return false;
    if (nPos >= p_strStretch.size() || p_strStretch[nPos] != ',') return false;
    ++nPos;
    if (!scanDecimal(p_strStretch, nPos, nValue)) return false;
    p_stEntry.key = static_cast<u32>(nKey);  // a negative key keeps its 32-bit pattern
    p_stEntry.value = nValue;
    return true;
}

}  // namespace

// Parses the pairs of p_strText into p_pKeyval; the caller guarantees room for every pair.
void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyval, u32* p_pnCount) {
    keyval_str2st(p_strText, p_pKeyval, p_pnCount, UINT_MAX);
}

// Parses parameter text such as "(34,50)(2337,60)" into p_pKeyval, in text order, and
// sets *p_pnCount to the number of entries written. Only the stretches from a "(" to
// the next ")" are read; "( 34, 50)" reads as {34, 50}, "(1,2 )" and "(1,2,3)" as
// {1, 2}. A stretch that does not read as two numbers, such as "(5)", "(a,b)" or
// "(1 ,2)", is skipped. An unclosed pair ends the scan. At most p_nCapacity entries
// are written; surplus pairs are dropped.
void keyval_str2st(const std::string& p_strText, KeyVal* p_pKeyval, u32* p_pnCount, u32 p_nCapacity) {
    *p_pnCount = 0;
    size_t nPos = 0;
    while (nPos < p_strText.size() && *p_pnCount < p_nCapacity) {
        size_t nOpen = p_strText.find('(', nPos);
        if (nOpen == std::string::npos || nOpen + 1 == p_strText.size()) break;
        size_t nClose = p_strText.find(')', nOpen);
        if (nClose == std::string::npos) break;
        KeyVal stEntry;
        if (scanPair(p_strText.substr(nOpen, nClose - nOpen + 1), stEntry)) {
            p_pKeyval[*p_pnCount] = stEntry;
            ++*p_pnCount;
        }
        nPos = nClose + 1;
    }
}

// Appends the first p_nCount entries as "(%d,%d)" pairs, back to back, to p_strText:
// {34, 50}, {2337, -1} give "(34,50)(2337,-1)".
void keyval_st2str(std::string& p_strText, KeyVal* p_pKeyval, u32 p_nCount) {
    char szPair[32];  // "(-2147483648,-2147483648)" needs 26 bytes
    for (u32 i = 0; i < p_nCount; ++i) {
        int nLen = snprintf(szPair, sizeof szPair, "(%d,%d)", static_cast<int>(p_pKeyval[i].key),
                            static_cast<int>(p_pKeyval[i].value));
        if (nLen > 0) p_strText.append(szPair, static_cast<size_t>(nLen));
    }
}

// Asks the ISP of channel p_nChannel_id for its dynamic-parameter commands and lets it
// correct, in place, the first entry of p_pKeyval whose key is each listed command.
// Failures are reported as checks and skipped. Always returns SNS_SUCCESS.
int keyval_correct(int p_nChannel_id, KeyVal* p_pKeyval, u32 p_nCount) {
    if (!SNS_CHECK(NULL != p_pKeyval)) return SNS_SUCCESS;

    dnaCmdList_st stCmdList = {};
    SNS_CHECK_TEXT((SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET,
                                                static_cast<void*>(&stCmdList))),
                   "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, "
                   "(void*)(&dnaCmdList))");

    const int nListed = stCmdList.cmd_cnt < 16 ? stCmdList.cmd_cnt : 16;
    for (int nCmd = 0; nCmd < nListed; ++nCmd) {
        int index = -1;
        for (u32 i = 0; i < p_nCount; ++i) {
            if (p_pKeyval[i].key == stCmdList.cmd_list[nCmd]) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (!SNS_CHECK(-1 != index)) continue;

        SNS_DBG("before correct: (%d,%d)\n", static_cast<int>(p_pKeyval[index].key), p_pKeyval[index].value);
        SNS_CHECK_TEXT((SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, static_cast<ia_cmd_e>(p_pKeyval[index].key),
                                                    IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)),
                       "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, "
                       "IA_CMD_OPT_CORRECT_PARAM, &p_pKeyval[index].value)");
        SNS_DBG("after correct: (%d,%d)\n", static_cast<int>(p_pKeyval[index].key), p_pKeyval[index].value);
    }
    return SNS_SUCCESS;
}
