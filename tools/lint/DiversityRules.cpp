// Diversity rules: operations, their tab keys and tabs, and entry conditions.
#include "DiversityRules.h"

#include <tinyxml.h>

#include <cstring>

#include "StyleRules.h"

namespace sensorlint {

namespace {

// Operations the merge knows (exact, case-sensitive), and whether each puts a tab in.
struct Operation {
    const char* name;
    bool carriesTab;
};
const Operation kOperations[] = {{"Modify", true}, {"AddAfter", true}, {"Delete", false}};

// The merge compares a condition's values with the detail value over this many characters.
const size_t kCompareChars = 5;

const Operation* findOperation(const char* p_szName) {
    for (const Operation& op : kOperations)
        if (strcmp(op.name, p_szName) == 0) return &op;
    return nullptr;
}

std::string quoted(const std::string& p_strText) { return "'" + p_strText + "'"; }

std::vector<std::string> splitValues(const std::string& p_strValue) {
    std::vector<std::string> values;
    size_t start = 0;
    while (true) {
        size_t comma = p_strValue.find(',', start);
        values.push_back(p_strValue.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return values;
        start = comma + 1;
    }
}

void checkConditions(const TiXmlElement* p_pEntry, const std::set<std::string>* p_pFields, Faults& p_vecFaults) {
    const std::string tag = entryTag(p_pEntry);
    if (p_pEntry->FirstAttribute() == nullptr) {
        p_vecFaults.push_back(
            faultAt(kRuleDiversityConditions, p_pEntry, "entry " + tag + " has no condition: it never applies"));
        return;
    }
    for (const TiXmlAttribute* a = p_pEntry->FirstAttribute(); a != nullptr; a = a->Next()) {
        if (p_pFields != nullptr && p_pFields->count(a->Name()) == 0) {
            p_vecFaults.push_back(faultAt(kRuleDiversityConditions, p_pEntry,
                                          "condition " + std::string(a->Name()) + " of entry " + tag +
                                              " names a detail field that no module of the module configuration "
                                              "defines: it never applies"));
        }
        for (const std::string& value : splitValues(a->Value())) {
            if (value.size() <= kCompareChars) continue;
            p_vecFaults.push_back(faultAt(kRuleDiversityConditions, p_pEntry,
                                          "value " + quoted(value) + " of condition " + a->Name() +
                                              " is compared over its first 5 characters only: it matches every "
                                              "detail value that starts with " +
                                              quoted(value.substr(0, kCompareChars)),
                                          Severity::Warn));
        }
    }
}

void checkOperations(const TiXmlElement* p_pEntry, std::set<std::string>* p_pTabKeys, const KeyNames& p_objKeys,
                     Faults& p_vecFaults) {
    const std::string tag = entryTag(p_pEntry);
    if (p_pEntry->FirstChildElement() == nullptr) {
        p_vecFaults.push_back(
            faultAt(kRuleDiversityOperations, p_pEntry,
                    "entry " + tag + " has no operation: a module it applies to reports a failed check"));
        return;
    }
    for (const TiXmlElement* op = p_pEntry->FirstChildElement(); op != nullptr; op = op->NextSiblingElement()) {
        const Operation* known = findOperation(op->Value());
        if (known == nullptr) {
            p_vecFaults.push_back(faultAt(kRuleDiversityOperations, op,
                                          "operation <" + std::string(op->Value()) +
                                              "> is not Modify, AddAfter or Delete (names are case-sensitive): the "
                                              "merge skips it"));
            continue;
        }
        const char* tabKey = op->Attribute("tab_key");
        if (tabKey == nullptr) {
            p_vecFaults.push_back(faultAt(kRuleDiversityOperations, op,
                                          std::string(known->name) + " has no tab_key: it changes nothing"));
        } else if (p_pTabKeys != nullptr && p_pTabKeys->count(tabKey) == 0) {
            p_vecFaults.push_back(faultAt(kRuleDiversityOperations, op,
                                          std::string(known->name) + " tab_key " + quoted(tabKey) +
                                              " names no tab of the style nor one an earlier entry brings in: it "
                                              "changes nothing"));
        }
        if (!known->carriesTab) continue;
        const TiXmlElement* tab = op->FirstChildElement();
        if (tab == nullptr) {
            p_vecFaults.push_back(
                faultAt(kRuleDiversityOperations, op, std::string(known->name) + " carries no tab to put in"));
            continue;
        }
        const char* key = tab->Attribute("key");
        if (key == nullptr || *key == '\0') {
            p_vecFaults.push_back(
                faultAt(kRuleDiversityOperations, tab,
                        "the tab " + std::string(known->name) + " puts in has no key: no later edit can reach it"));
        } else if (p_pTabKeys != nullptr) {
            p_pTabKeys->insert(key);
        }
        for (const TiXmlElement* extra = tab->NextSiblingElement(); extra != nullptr;
             extra = extra->NextSiblingElement()) {
            p_vecFaults.push_back(faultAt(
                kRuleDiversityOperations, extra,
                std::string(known->name) + " puts in its first child only: <" + extra->Value() + "> is left out"));
        }
        checkCarriedTab(tab, p_objKeys, p_vecFaults);
    }
}

}  // namespace

std::set<std::string> detailFieldNames(const std::string& p_strDetail) {
    std::set<std::string> names;
    size_t pos = 0;
    while ((pos = p_strDetail.find('(', pos)) != std::string::npos) {
        size_t close = p_strDetail.find(')', pos);
        if (close == std::string::npos) break;
        std::string field = p_strDetail.substr(pos + 1, close - pos - 1);
        size_t eq = field.find('=');
        if (eq != std::string::npos) names.insert(field.substr(0, eq));
        pos = close + 1;
    }
    return names;
}

std::vector<const TiXmlElement*> diversityEntries(const TiXmlDocument& p_objDiversity) {
    std::vector<const TiXmlElement*> entries;
    for (const TiXmlElement* e = p_objDiversity.FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        entries.push_back(e);
    return entries;
}

std::string entryTag(const TiXmlElement* p_pEntry) {
    std::string tag = "<" + std::string(p_pEntry->Value());
    for (const TiXmlAttribute* a = p_pEntry->FirstAttribute(); a != nullptr; a = a->Next())
        tag += " " + std::string(a->Name()) + "=\"" + a->Value() + "\"";
    return tag + ">";
}

void checkDiversity(const TiXmlDocument& p_objDiversity, const TiXmlDocument* p_pStyle,
                    const std::set<std::string>* p_pFields, const KeyNames& p_objKeys, Faults& p_vecFaults) {
    std::set<std::string> tabKeys;
    const TiXmlElement* styleRoot = p_pStyle != nullptr ? p_pStyle->RootElement() : nullptr;
    if (styleRoot != nullptr) {
        for (const TiXmlElement* tab = styleRoot->FirstChildElement(); tab != nullptr; tab = tab->NextSiblingElement())
            if (tab->Attribute("key") != nullptr) tabKeys.insert(tab->Attribute("key"));
    }
    for (const TiXmlElement* entry : diversityEntries(p_objDiversity)) {
        checkConditions(entry, p_pFields, p_vecFaults);
        checkOperations(entry, styleRoot != nullptr ? &tabKeys : nullptr, p_objKeys, p_vecFaults);
    }
}

}  // namespace sensorlint
