// Results of sensor-lint: the named rules, what each found, and the report as
// text lines or JSON.
//
// Plain values, used by one thread at a time.
#ifndef TOOLS_LINT_LINTREPORT_H
#define TOOLS_LINT_LINTREPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sensorlint {

// Rule names, in report order.
extern const char* const kRuleTreeFiles;
extern const char* const kRuleXmlWellFormed;
extern const char* const kRuleMachineDeviceType;
extern const char* const kRuleModuleForHardware;
extern const char* const kRuleModuleMaxScheme;
extern const char* const kRuleModuleTextSizes;
extern const char* const kRuleStyleShape;
extern const char* const kRuleItemType;
extern const char* const kRuleItemIdsKnown;
extern const char* const kRuleItemIdsUnique;
extern const char* const kRuleComboOptions;
extern const char* const kRuleSliderRange;
extern const char* const kRuleFactoryList;
extern const char* const kRuleDiversityOperations;
extern const char* const kRuleDiversityConditions;
extern const char* const kRuleModelRanges;
extern const char* const kRuleModelItemsOffered;
extern const char* const kRuleSchemeFiles;
extern const char* const kRuleSchemeWindows;

// One rule of the table: its name, what it checks, why the camera needs it.
struct RuleInfo {
    const char* name;
    const char* checks;
    const char* why;
};
const std::vector<RuleInfo>& ruleTable();

enum class Severity { Fail, Warn };

// One thing a rule found in a file. Line and column count from 1 (TinyXML's
// Row() and Column()); 0 where the file has no lines (scheme files) or the
// finding concerns the whole file.
// What another rule found that follows from a finding (its consequence),
// shown with it rather than as a finding of its own.
struct FindingNote {
    std::string rule;
    std::string file;
    int line = 0;
    int column = 0;
    std::string reason;
};

struct Finding {
    Severity severity = Severity::Fail;
    std::string file;
    int line = 0;
    int column = 0;
    std::string reason;
    std::vector<FindingNote> notes;  // consequences, in the order of the rules that found them
    int64_t subject = -1;            // the setting id or command the finding concerns, -1 for none
    // A root cause: the findings of these rules about the same subject follow
    // from it and become its notes (Report::attachConsequences).
    std::vector<const char*> consequenceRules;
};

struct RuleResult {
    std::string name;
    std::string note;      // why the rule had nothing to check (OK) or could not run (SKIP)
    bool skipped = false;  // the rule could not run: an input it needs is missing or broken
    std::vector<Finding> findings;
    size_t failures() const;
    size_t warnings() const;
    // "FAIL" with any failure, else "WARN" with any warning, else "SKIP" when
    // it could not run, else "OK".
    const char* status() const;
};

class Report {
public:
    // Every rule of the table, OK and without findings.
    Report();
    // The rule of that name (it must be one of the table).
    RuleResult& rule(const char* p_szName);
    const RuleResult& rule(const char* p_szName) const;
    const std::vector<RuleResult>& rules() const { return m_vecRules; }
    void add(const char* p_szRule, const Finding& p_stFinding);
    // Sets the note of a rule that had nothing to check, unless it has one already.
    void note(const char* p_szRule, const std::string& p_strNote);
    // Marks a rule that could not run, with the reason (the first reason given
    // stays; it takes the place of a note of the other kind).
    void skip(const char* p_szRule, const std::string& p_strReason);
    // Moves the findings that follow from a root cause (same subject, a rule
    // the cause names) into the cause's notes; a consequence found in the
    // cause's own file goes to that cause first.
    void attachConsequences();
    // Every warning becomes a failure (--strict).
    void warningsFail();
    bool failed() const;
    size_t failures() const;
    size_t warnings() const;

private:
    std::vector<RuleResult> m_vecRules;
};

// "test NAME: OK", "test NAME: OK (note)", "test NAME: SKIP (reason)", "test
// NAME: FAIL (file:line:column: reason)" and "test NAME: WARN (...)" lines, one
// per finding, each followed by its notes ("  note: RULE (file:line:column:
// reason)"), then the totals.
std::string formatText(const Report& p_objReport);
// The same results as one JSON document (see docs/sensor-lint.md).
std::string formatJson(const Report& p_objReport, const std::string& p_strTree);
// "file:line:column" ("file" alone without a line).
std::string formatLocation(const Finding& p_stFinding);

}  // namespace sensorlint

#endif
