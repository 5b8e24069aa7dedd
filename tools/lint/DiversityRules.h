// The diversity rules: the operations of each entry against the style they
// edit, and the conditions of each entry against the modules' detail fields.
#ifndef TOOLS_LINT_DIVERSITYRULES_H
#define TOOLS_LINT_DIVERSITYRULES_H

#include <set>
#include <string>
#include <vector>

#include "LintFault.h"

class TiXmlDocument;
class TiXmlElement;

namespace sensorlint {

// The names of the detail fields "(name=value)" of a module's detail text.
std::set<std::string> detailFieldNames(const std::string& p_strDetail);

// The entries of a diversity document: its top-level elements, in order.
std::vector<const TiXmlElement*> diversityEntries(const TiXmlDocument& p_objDiversity);

// Checks a diversity document (diversity-operations, diversity-conditions, and
// the style rules on every tab it carries). p_pStyle is the style it edits
// (null when that style is missing or broken: tab keys are then not checked);
// p_pFields the detail field names of all modules (null: no module
// configuration, conditions are then not checked).
void checkDiversity(const TiXmlDocument& p_objDiversity, const TiXmlDocument* p_pStyle,
                    const std::set<std::string>* p_pFields, const KeyNames& p_objKeys, Faults& p_vecFaults);

// "<diversity model="BX330,BL330">": an entry as its start tag reads.
std::string entryTag(const TiXmlElement* p_pEntry);

}  // namespace sensorlint

#endif
