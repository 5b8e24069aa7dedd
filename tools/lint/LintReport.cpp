// The rule table of sensor-lint and the report in its two forms.
#include "LintReport.h"

#include <cstdio>
#include <utility>
#include <nlohmann/json.hpp>

namespace sensorlint {

const char* const kRuleTreeFiles = "tree-files";
const char* const kRuleXmlWellFormed = "xml-well-formed";
const char* const kRuleMachineDeviceType = "machine-device-type";
const char* const kRuleModuleForHardware = "module-for-hardware";
const char* const kRuleModuleMaxScheme = "module-max-scheme";
const char* const kRuleModuleTextSizes = "module-text-sizes";
const char* const kRuleStyleShape = "style-shape";
const char* const kRuleItemType = "item-type";
const char* const kRuleItemIdsKnown = "item-ids-known";
const char* const kRuleItemIdsUnique = "item-ids-unique";
const char* const kRuleComboOptions = "combo-options";
const char* const kRuleSliderRange = "slider-range";
const char* const kRuleFactoryList = "factory-list";
const char* const kRuleDiversityOperations = "diversity-operations";
const char* const kRuleDiversityConditions = "diversity-conditions";
const char* const kRuleModelRanges = "model-ranges";
const char* const kRuleModelItemsOffered = "model-items-offered";
const char* const kRuleSchemeFiles = "scheme-files";
const char* const kRuleSchemeWindows = "scheme-windows";

const std::vector<RuleInfo>& ruleTable() {
    static const std::vector<RuleInfo> table = {
        {kRuleTreeFiles,
         "the files the device reads are there: machine information, module configuration, and the style and "
         "diversity documents its device type chooses for each camera; a missing sensor model is a warning (a "
         "failure under --strict); a file the checker reads that is no regular file within the tree (a symbolic link "
         "out of it or into a "
         "loop, a FIFO, a device) or larger than any device holds is refused unread",
         "a missing style starts the channel with no settings at all; without a sensor model the pages cannot "
         "be trimmed as the camera's sensor trims them; the camera has no such files"},
        {kRuleXmlWellFormed,
         "every XML document parses (TinyXML's row and column of the error), holds no zero byte, nests no "
         "deeper than 128 elements and carries at most 64 attributes on an element",
         "the library goes on with the part before the error: a style cut at a tag starts with a handful of "
         "settings and scheme files of that length"},
        {kRuleMachineDeviceType,
         "the machine information gives a deviceType number that the library accepts (1, 4, 8, 9, 11, 13-20, "
         "104)",
         "an unknown type takes the dome style files and reports a failed check at every start"},
        {kRuleModuleForHardware,
         "the module configuration has a module for the machine's hardwareModel and hardwareCode; a module that "
         "leaves them open listed before one that names more of the machine is a warning",
         "the camera application hands init the first such module; without one the channel has no module "
         "configuration, and a module for any hardware before the machine's own is the one it starts"},
        {kRuleModuleMaxScheme, "every module's max_scheme detail field, where given, is a number from 1 to 255",
         "it is the number of user schemes and scheme files; a text that is not a number gives 0 schemes"},
        {kRuleModuleTextSizes, "every module's parameters text fits 255 bytes and its detail text 511 bytes",
         "the record keeps them in 256- and 512-byte fields with the terminating zero; a longer text is cut"},
        {kRuleStyleShape,
         "a style has one root element whose children are tabs with a unique key; a setting has a decimal id and "
         "value, is not nested in another setting, and its option children carry a decimal index",
         "the merge finds tabs by key, the factory list takes every element with id and value, and the trimming "
         "stops at an option without index"},
        {kRuleItemType, "every setting has a type the settings page knows: combo, slider, spin, switch, button or hint",
         "the page cannot show a control of an unknown type"},
        {kRuleItemIdsKnown,
         "every setting id is a key of the key-command map (or a documented UI-only id: none so far)",
         "a value of an unknown key is kept in every scheme file but never reaches the ISP, and applying it "
         "reports a failed check"},
        {kRuleItemIdsUnique, "no id occurs twice in a style (nor in the page of a module)",
         "reads and writes reach the first entry of a key only; the second is a dead copy in every scheme"},
        {kRuleComboOptions,
         "every combo has options and its value is one of their indexes (ids 49, 50 and 1537 may hold 100, "
         "\"the sensor's default\", in a style document, not on the page)",
         "the value is the factory default: one the menu does not offer cannot be shown or chosen again"},
        {kRuleSliderRange,
         "every slider and spin has decimal min, max and step, min <= value <= max and a step above 0",
         "the factory default must lie in the control's range, and a step of 0 cannot move"},
        {kRuleFactoryList,
         "the factory list the library derives from a style and from each module's page starts with 8000, "
         "8001, 8002, 8003, 8004 and holds at most 150 entries",
         "the sensor thread reads the schedule at positions 1 to 4 of every scheme, and the factory buffer "
         "holds 150 entries: the rest would be cut"},
        {kRuleDiversityOperations,
         "every diversity entry has operations named Modify, AddAfter or Delete, each with a tab_key naming a "
         "tab of the style (or one an earlier entry brings in), Modify and AddAfter with exactly one tab that "
         "has a key",
         "the merge skips any other name and a tab_key that matches no tab, and inserts only the first child"},
        {kRuleDiversityConditions,
         "every entry has a condition, each condition names a detail field some module of the module "
         "configuration defines; a value longer than 5 characters is a warning",
         "a condition on a field no module has never applies; values are compared over their first 5 "
         "characters only"},
        {kRuleModelRanges,
         "the sensor model loads on the host platform, lists at most 16 commands, gives each a range with at "
         "most 64 items and a default among them",
         "the ISP reports 16 commands and 64 items; a listed command without a range fails its query at every "
         "trimming"},
        {kRuleModelItemsOffered,
         "for each module's page, every item of a listed command whose style element has options is an index "
         "the style offers",
         "the trimming keeps only offered options: an item the style lacks has no menu entry, and no offered "
         "item leaves an empty menu"},
        {kRuleSchemeFiles,
         "scheme files in the tree hold 8 bytes a record, as many records as the factory list, keys in its "
         "order; they are judged only with a version file the library accepts",
         "the library reads a file as that many records without looking at their keys: a short file keeps "
         "factory values for the rest, records out of order put the schedule, read by position, out of place"},
        {kRuleSchemeWindows,
         "warnings: with time-driven scheme choice, a daily window that never applies (start not before end, as "
         "22:00-06:00) and the span a later scheme loses to an earlier one that overlaps it",
         "the sensor thread takes the first scheme whose window holds the time, and a window does not run past "
         "midnight"},
    };
    return table;
}

size_t RuleResult::failures() const {
    size_t n = 0;
    for (const Finding& f : findings) n += f.severity == Severity::Fail ? 1 : 0;
    return n;
}

size_t RuleResult::warnings() const { return findings.size() - failures(); }

const char* RuleResult::status() const {
    if (failures() > 0) return "FAIL";
    if (warnings() > 0) return "WARN";
    return skipped ? "SKIP" : "OK";
}

Report::Report() {
    for (const RuleInfo& info : ruleTable()) {
        RuleResult result;
        result.name = info.name;
        m_vecRules.push_back(result);
    }
}

RuleResult& Report::rule(const char* p_szName) {
    for (RuleResult& r : m_vecRules)
        if (r.name == p_szName) return r;
    return m_vecRules.front();  // not reached: every caller names a rule of the table
}

const RuleResult& Report::rule(const char* p_szName) const { return const_cast<Report*>(this)->rule(p_szName); }

void Report::add(const char* p_szRule, const Finding& p_stFinding) { rule(p_szRule).findings.push_back(p_stFinding); }

void Report::note(const char* p_szRule, const std::string& p_strNote) {
    RuleResult& r = rule(p_szRule);
    if (r.note.empty()) r.note = p_strNote;
}

void Report::skip(const char* p_szRule, const std::string& p_strReason) {
    RuleResult& r = rule(p_szRule);
    if (r.skipped) return;
    r.skipped = true;
    r.note = p_strReason;
}

void Report::attachConsequences() {
    // Causes by (rule, finding) position; a cause is never a consequence itself.
    std::vector<std::pair<size_t, size_t>> causes;
    for (size_t r = 0; r < m_vecRules.size(); ++r) {
        for (size_t i = 0; i < m_vecRules[r].findings.size(); ++i) {
            const Finding& f = m_vecRules[r].findings[i];
            if (f.subject >= 0 && !f.consequenceRules.empty()) causes.push_back({r, i});
        }
    }
    if (causes.empty()) return;
    std::vector<std::vector<FindingNote>> notes(causes.size());
    for (RuleResult& r : m_vecRules) {
        std::vector<Finding> kept;
        for (const Finding& f : r.findings) {
            size_t nCause = causes.size();
            for (size_t c = 0; c < causes.size() && f.consequenceRules.empty(); ++c) {
                const Finding& cause = m_vecRules[causes[c].first].findings[causes[c].second];
                bool bRule = false;
                for (const char* rule : cause.consequenceRules) bRule = bRule || r.name == rule;
                if (cause.subject != f.subject || !bRule) continue;
                const bool bSameFile = cause.file == f.file;
                if (nCause == causes.size() ||
                    (bSameFile && m_vecRules[causes[nCause].first].findings[causes[nCause].second].file != f.file))
                    nCause = c;
            }
            if (nCause == causes.size()) {
                kept.push_back(f);
            } else {
                notes[nCause].push_back({r.name, f.file, f.line, f.column, f.reason});
            }
        }
        // Causes are never moved: only findings of other rules (without consequences) go.
        if (kept.size() != r.findings.size()) r.findings.swap(kept);
    }
    for (size_t c = 0; c < causes.size(); ++c) {
        Finding& cause = m_vecRules[causes[c].first].findings[causes[c].second];
        cause.notes.insert(cause.notes.end(), notes[c].begin(), notes[c].end());
    }
}

void Report::warningsFail() {
    for (RuleResult& r : m_vecRules)
        for (Finding& f : r.findings) f.severity = Severity::Fail;
}

bool Report::failed() const { return failures() > 0; }

size_t Report::failures() const {
    size_t n = 0;
    for (const RuleResult& r : m_vecRules) n += r.failures();
    return n;
}

size_t Report::warnings() const {
    size_t n = 0;
    for (const RuleResult& r : m_vecRules) n += r.warnings();
    return n;
}

namespace {

// A text from the tree on one line: control characters are written as \n, \t, \xNN.
std::string oneLine(const std::string& p_strText) {
    std::string out;
    for (unsigned char c : p_strText) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

std::string formatLocation(const Finding& p_stFinding) {
    if (p_stFinding.line <= 0) return p_stFinding.file;
    return p_stFinding.file + ":" + std::to_string(p_stFinding.line) + ":" + std::to_string(p_stFinding.column);
}

std::string formatText(const Report& p_objReport) {
    std::string out;
    size_t nOk = 0, nWarn = 0, nFail = 0, nSkip = 0;
    for (const RuleResult& r : p_objReport.rules()) {
        std::string status = r.status();
        if (status == "OK" || status == "SKIP") {
            (status == "OK" ? nOk : nSkip) += 1;
            out += "test " + r.name + ": " + status + (r.note.empty() ? "" : " (" + oneLine(r.note) + ")") + "\n";
            continue;
        }
        (status == "FAIL" ? nFail : nWarn) += 1;
        for (const Finding& f : r.findings) {
            out += "test " + r.name + (f.severity == Severity::Fail ? ": FAIL (" : ": WARN (") +
                   oneLine(formatLocation(f)) + ": " + oneLine(f.reason) + ")\n";
            for (const FindingNote& n : f.notes) {
                Finding at;
                at.file = n.file;
                at.line = n.line;
                at.column = n.column;
                out += "  note: " + n.rule + " (" + oneLine(formatLocation(at)) + ": " + oneLine(n.reason) + ")\n";
            }
        }
    }
    char totals[160];
    snprintf(totals, sizeof totals,
             "Total: %zu tests, %zu OK, %zu WARN, %zu FAIL, %zu SKIP (%zu failures, %zu warnings)\n",
             p_objReport.rules().size(), nOk, nWarn, nFail, nSkip, p_objReport.failures(), p_objReport.warnings());
    return out + totals;
}

namespace {

// The JSON form is written directly in the layout of nlohmann's dump with an
// indent of 2; texts go through its serializer (invalid UTF-8 is replaced, not
// thrown), as texts from the tree may hold any bytes.
void putText(std::string& p_strOut, const std::string& p_strText) {
    // Printable ASCII other than the quote and the backslash stands as it is.
    bool bPlain = true;
    for (unsigned char c : p_strText) bPlain = bPlain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    if (!bPlain) {
        p_strOut += nlohmann::json(p_strText).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    p_strOut += '"';
    p_strOut += p_strText;
    p_strOut += '"';
}

void putIndent(std::string& p_strOut, int p_nDepth) { p_strOut.append(static_cast<size_t>(p_nDepth) * 2, ' '); }

// A member "name": followed by its value's text, at p_nDepth; p_bFirst tells
// whether it opens its object.
void putName(std::string& p_strOut, int p_nDepth, const char* p_szName, bool p_bFirst = false) {
    p_strOut += p_bFirst ? "\n" : ",\n";
    putIndent(p_strOut, p_nDepth);
    p_strOut += '"';
    p_strOut += p_szName;
    p_strOut += "\": ";
}

void putFinding(std::string& p_strOut, const Finding& p_stFinding) {
    putIndent(p_strOut, 4);
    p_strOut += '{';
    putName(p_strOut, 5, "severity", true);
    p_strOut += p_stFinding.severity == Severity::Fail ? "\"FAIL\"" : "\"WARN\"";
    putName(p_strOut, 5, "file");
    putText(p_strOut, p_stFinding.file);
    putName(p_strOut, 5, "line");
    p_strOut += std::to_string(p_stFinding.line);
    putName(p_strOut, 5, "column");
    p_strOut += std::to_string(p_stFinding.column);
    putName(p_strOut, 5, "reason");
    putText(p_strOut, p_stFinding.reason);
    if (!p_stFinding.notes.empty()) {
        // What follows from it: {"rule", "file", "line", "column", "reason"} each.
        putName(p_strOut, 5, "notes");
        p_strOut += "[\n";
        for (size_t i = 0; i < p_stFinding.notes.size(); ++i) {
            const FindingNote& n = p_stFinding.notes[i];
            putIndent(p_strOut, 6);
            p_strOut += '{';
            putName(p_strOut, 7, "rule", true);
            putText(p_strOut, n.rule);
            putName(p_strOut, 7, "file");
            putText(p_strOut, n.file);
            putName(p_strOut, 7, "line");
            p_strOut += std::to_string(n.line);
            putName(p_strOut, 7, "column");
            p_strOut += std::to_string(n.column);
            putName(p_strOut, 7, "reason");
            putText(p_strOut, n.reason);
            p_strOut += '\n';
            putIndent(p_strOut, 6);
            p_strOut += i + 1 < p_stFinding.notes.size() ? "},\n" : "}\n";
        }
        putIndent(p_strOut, 5);
        p_strOut += ']';
    }
    p_strOut += '\n';
    putIndent(p_strOut, 4);
    p_strOut += '}';
}

}  // namespace

std::string formatJson(const Report& p_objReport, const std::string& p_strTree) {
    std::string out = "{";
    putName(out, 1, "tree", true);
    putText(out, p_strTree);
    putName(out, 1, "tests");
    size_t nOk = 0, nWarn = 0, nFail = 0, nSkip = 0;
    out += p_objReport.rules().empty() ? "[]" : "[\n";
    for (size_t i = 0; i < p_objReport.rules().size(); ++i) {
        const RuleResult& r = p_objReport.rules()[i];
        std::string status = r.status();
        (status == "OK" ? nOk : status == "WARN" ? nWarn : status == "SKIP" ? nSkip : nFail) += 1;
        putIndent(out, 2);
        out += '{';
        putName(out, 3, "name", true);
        putText(out, r.name);
        putName(out, 3, "result");
        putText(out, status);
        if (!r.note.empty()) {
            putName(out, 3, "note");
            putText(out, r.note);
        }
        putName(out, 3, "findings");
        out += r.findings.empty() ? "[]" : "[\n";
        for (size_t k = 0; k < r.findings.size(); ++k) {
            putFinding(out, r.findings[k]);
            out += k + 1 < r.findings.size() ? ",\n" : "\n";
        }
        if (!r.findings.empty()) {
            putIndent(out, 3);
            out += ']';
        }
        out += '\n';
        putIndent(out, 2);
        out += i + 1 < p_objReport.rules().size() ? "},\n" : "}\n";
    }
    if (!p_objReport.rules().empty()) {
        putIndent(out, 1);
        out += ']';
    }
    putName(out, 1, "totals");
    out += '{';
    const std::pair<const char*, size_t> totals[] = {{"tests", p_objReport.rules().size()},
                                                     {"ok", nOk},
                                                     {"warn", nWarn},
                                                     {"fail", nFail},
                                                     {"failures", p_objReport.failures()},
                                                     {"warnings", p_objReport.warnings()},
                                                     {"skip", nSkip}};
    bool first = true;
    for (const auto& total : totals) {
        putName(out, 2, total.first, first);
        out += std::to_string(total.second);
        first = false;
    }
    out += "\n  }\n}\n";
    return out;
}

}  // namespace sensorlint
