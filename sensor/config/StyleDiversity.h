// The two steps of the style merge for one entry of the style diversity
// document: whether one of its condition attributes is met by the module's
// detail text, and applying its operations to the style. mergeStyle takes
// every entry of a document through them; a checker that follows the merge
// entry by entry takes the same steps.
#ifndef SENSOR_STYLEDIVERSITY_H
#define SENSOR_STYLEDIVERSITY_H

#include <tinyxml.h>

#include "SensorFile.h"

namespace stylediversity {

// A condition attribute matches when its field is in the detail text and one
// of its comma-separated values, or the whole value, equals the field's value
// over the first 5 characters; nVal receives the field's value.
bool conditionMatches(const char* p_szDetail, const TiXmlAttribute* p_pAttr, char (&nVal)[kDetailValueSize]);

// Applies the operations of the entry node_first, whose condition modi_attr is
// met, to the style document, in document order.
void applyEntry(TiXmlDocument* p_pStyle, const TiXmlElement* node_first, const TiXmlAttribute* modi_attr);

}  // namespace stylediversity

#endif
