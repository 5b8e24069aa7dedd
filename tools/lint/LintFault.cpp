// Faults of the rules, the key names they quote, and the number helpers they share.
#include "LintFault.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace sensorlint {

const std::vector<UiOnlyId> kUiOnlyIds = {};

Fault faultAt(const char* p_szRule, const TiXmlBase* p_pNode, const std::string& p_strReason, Severity p_eSeverity) {
    Fault f;
    f.rule = p_szRule;
    f.severity = p_eSeverity;
    if (p_pNode != nullptr && p_pNode->Row() > 0) {
        f.line = p_pNode->Row();
        f.column = p_pNode->Column();
    }
    f.reason = p_strReason;
    return f;
}

void addFaults(Report& p_objReport, const std::string& p_strFile, const Faults& p_vecFaults) {
    for (const Fault& f : p_vecFaults) {
        Finding finding;
        finding.severity = f.severity;
        finding.file = p_strFile;
        finding.line = f.line;
        finding.column = f.column;
        finding.reason = f.reason;
        finding.subject = f.subject;
        finding.consequenceRules = f.consequenceRules;
        p_objReport.add(f.rule, finding);
    }
}

bool KeyNames::known(uint32_t p_nId) const {
    if (names.count(p_nId) != 0) return true;
    for (const UiOnlyId& ui : kUiOnlyIds)
        if (ui.id == p_nId) return true;
    return false;
}

std::string KeyNames::describe(uint32_t p_nId) const {
    auto it = names.find(p_nId);
    if (it != names.end()) return std::to_string(p_nId) + " (" + it->second + ")";
    for (const UiOnlyId& ui : kUiOnlyIds)
        if (ui.id == p_nId) return std::to_string(p_nId) + " (" + ui.name + ")";
    return std::to_string(p_nId);
}

namespace {

bool parseDecimal(const char* p_szText, bool p_bSigned, long long& p_nValue) {
    if (p_szText == nullptr) return false;
    const char* p = p_szText;
    if (p_bSigned && (*p == '-' || *p == '+')) ++p;
    if (*p < '0' || *p > '9') return false;
    for (const char* q = p; *q != '\0'; ++q)
        if (*q < '0' || *q > '9') return false;
    errno = 0;
    p_nValue = strtoll(p_szText, nullptr, 10);
    return errno == 0;
}

}  // namespace

bool parseDecimalU32(const char* p_szText, uint32_t& p_nValue) {
    long long v = 0;
    if (!parseDecimal(p_szText, false, v) || v > 0xFFFFFFFFLL) return false;
    p_nValue = static_cast<uint32_t>(v);
    return true;
}

bool parseDecimalS32(const char* p_szText, int32_t& p_nValue) {
    long long v = 0;
    if (!parseDecimal(p_szText, true, v) || v < -2147483648LL || v > 2147483647LL) return false;
    p_nValue = static_cast<int32_t>(v);
    return true;
}

std::string clockText(uint32_t p_nHourMinute) {
    char text[32];
    snprintf(text, sizeof text, "%02u:%02u", p_nHourMinute / 100, p_nHourMinute % 100);
    return text;
}

}  // namespace sensorlint
