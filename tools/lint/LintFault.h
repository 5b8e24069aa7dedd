// What a rule finds in one document, before it is placed in the report, and
// the small text helpers the rules share.
#ifndef TOOLS_LINT_LINTFAULT_H
#define TOOLS_LINT_LINTFAULT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LintReport.h"

class TiXmlBase;

namespace sensorlint {

// A fault of one rule at a place of a document (line and column from TinyXML,
// 0 for the whole document). The key names the fault without its place, so
// that the same fault met again on a module's page is not reported twice.
struct Fault {
    const char* rule = nullptr;
    Severity severity = Severity::Fail;
    int line = 0;
    int column = 0;
    std::string reason;
    std::string key;       // rule|reason when empty
    int64_t subject = -1;  // the setting id the fault concerns, -1 for none
    // A root cause: what these rules find about the same subject follows from it.
    std::vector<const char*> consequenceRules;
    std::string identity() const { return key.empty() ? std::string(rule) + "|" + reason : key; }
};
using Faults = std::vector<Fault>;

// A fault at a TinyXML node (null: the whole document).
Fault faultAt(const char* p_szRule, const TiXmlBase* p_pNode, const std::string& p_strReason,
              Severity p_eSeverity = Severity::Fail);

// Puts faults of a document into the report under its file name.
void addFaults(Report& p_objReport, const std::string& p_strFile, const Faults& p_vecFaults);

// The keys of the key-command map with their names, and the UI-only ids.
struct KeyNames {
    std::map<uint32_t, std::string> names;
    bool known(uint32_t p_nId) const;
    // "34 (KEY_BRIGHTNESS)", or the number alone for an unknown id.
    std::string describe(uint32_t p_nId) const;
};

// Ids a settings page may carry that are not keys of the map: elements the page
// shows but the library never applies. The sample styles use none (their
// placeholders 10 and 11 are the map's KEY_EMPTY1 and KEY_EMPTY2), so the
// list is empty; an id added here passes item-ids-known.
struct UiOnlyId {
    uint32_t id;
    const char* name;
};
extern const std::vector<UiOnlyId> kUiOnlyIds;

// Whole decimal numbers as the documents write them: optional sign (signed
// form only), digits, nothing else, within the 32-bit range.
bool parseDecimalU32(const char* p_szText, uint32_t& p_nValue);
bool parseDecimalS32(const char* p_szText, int32_t& p_nValue);

// "HH:MM" of a schedule value hour * 100 + minute.
std::string clockText(uint32_t p_nHourMinute);

}  // namespace sensorlint

#endif
