// A small, bounded XML reader for SOAP requests: elements with their namespace
// and local name, attributes and text. It refuses any DOCTYPE (SOAP 1.2 forbids
// them, and with them go entity expansion and external entities), nesting
// deeper than its bound, and more elements or attributes than its bounds.
#ifndef SENSOR_ONVIF_XML_H
#define SENSOR_ONVIF_XML_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace sensoronvif {

struct XmlAttribute {
    std::string strNs;  // namespace URI ("" for an unprefixed attribute)
    std::string strName;
    std::string strValue;
};

struct XmlElement {
    std::string strNs;    // namespace URI ("" when none is in force)
    std::string strName;  // local name
    std::vector<XmlAttribute> vecAttributes;
    std::string strText;  // the element's own character data, concatenated
    std::vector<XmlElement> vecChildren;
    // The namespace declarations made on this element: (prefix, URI), "" for the default.
    std::vector<std::pair<std::string, std::string>> vecNamespaces;

    // The first child with this local name (and namespace, unless p_szNs is null), or null.
    const XmlElement* child(const char* p_szName, const char* p_szNs = nullptr) const;
    // The attribute with this local name (any namespace), or null.
    const XmlAttribute* attribute(const char* p_szName) const;
};

enum XmlResult {
    XML_OK,
    XML_EMPTY,      // no element at all
    XML_MALFORMED,  // not well-formed (a detail says where)
    XML_TRUNCATED,  // the text ends inside the document
    XML_DOCTYPE,    // a document type declaration
    XML_TOO_DEEP,   // nesting beyond the depth bound
    XML_TOO_LARGE,  // more elements or attributes than the bounds
};

struct XmlLimits {
    int nMaxDepth = 24;
    size_t nMaxElements = 1024;
    size_t nMaxAttributes = 32;  // per element, namespace declarations included
};

// Reads one document into p_stRoot. On failure p_strDetail says what and where
// (byte offset); p_stRoot is then unspecified.
XmlResult readXml(const std::string& p_strText, const XmlLimits& p_stLimits, XmlElement& p_stRoot,
                  std::string& p_strDetail);

// Escapes text for element content and attribute values.
std::string xmlEscape(const std::string& p_strText);

}  // namespace sensoronvif

#endif
