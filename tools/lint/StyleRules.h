// The style rules: the shape of a style document as the library reads it, the
// settings and their controls, and the factory list derived from a style.
#ifndef TOOLS_LINT_STYLERULES_H
#define TOOLS_LINT_STYLERULES_H

#include <cstdint>
#include <vector>

#include "KeyVal.h"
#include "LintFault.h"

class TiXmlDocument;
class TiXmlElement;

namespace sensorlint {

// Which text is checked: a style or diversity document as written, or a
// module's page (the merged or trimmed text the library makes of them).
enum class StyleText { Document, Page };

// Controls of the settings page, by the "type" of a setting.
struct ControlType {
    const char* name;
    const char* shows;
};
extern const std::vector<ControlType> kControlTypes;

// Checks a whole style: its root and tabs (style-shape) and every setting
// (style-shape, item-type, item-ids-known, item-ids-unique, combo-options,
// slider-range).
void checkStyle(const TiXmlDocument& p_objDoc, const KeyNames& p_objKeys, StyleText p_eText, Faults& p_vecFaults);

// Checks the settings of one tab that a diversity entry carries (ids unique
// within the tab; the tab's own key is the diversity rules' concern).
void checkCarriedTab(const TiXmlElement* p_pTab, const KeyNames& p_objKeys, Faults& p_vecFaults);

// The elements the factory list is read from, in its order: every element of
// the subtree with both "id" and "value", as style2KeyVal walks it.
std::vector<const TiXmlElement*> factoryElements(const TiXmlElement* p_pRoot);

// Checks a factory list (factory-list): keys 8000 to 8004 at positions 0 to 4
// and no more entries than the factory buffer holds. p_pElements, when given,
// are the list's elements (for the faults' places).
void checkFactoryList(const std::vector<KeyVal>& p_vecList, const std::vector<const TiXmlElement*>* p_pElements,
                      const KeyNames& p_objKeys, Faults& p_vecFaults);

// The factory list the library derives from a style document as it stands,
// without a merge or a trimming (style2KeyVal from its root).
std::vector<KeyVal> factoryListOf(const TiXmlDocument& p_objDoc);

// "0, 1, 2" or "1..12" for a run of consecutive numbers.
std::string numberList(std::vector<int32_t> p_vecNumbers);

}  // namespace sensorlint

#endif
