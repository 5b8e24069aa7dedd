// XML documents of the UI style: parsing from memory, printing to a string, and
// saving through the platform's file object.
//
// Stateless helpers over TinyXML; a document belongs to the thread that made it.
#ifndef SENSOR_XML_H
#define SENSOR_XML_H

#include <tinyxml.h>

#include <string>

// Deepest element nesting a document may have. TinyXML parses, copies, prints
// and destroys elements recursively, so deeper texts are refused before parsing.
static const int kMaxXmlDepth = 128;

// Most attributes one element may carry. TinyXML checks each new attribute of
// an element against all before it, so parsing and copying an element cost the
// square of its count; a style element has a handful.
static const int kMaxXmlAttributes = 64;

// What the one-pass scan of an XML text finds: the deepest element nesting and
// the most attributes on one element, each never lower than what TinyXML's
// parse of the text reaches.
struct XmlShape {
    int nDepth;
    int nAttributes;
};

// The shape of an XML text as TinyXML reads it with p_eEncoding, in one pass;
// stops once either count is above its limit.
XmlShape xmlShape(const char* p_szText, int p_nDepthLimit, int p_nAttributeLimit,
                  TiXmlEncoding p_eEncoding = TIXML_ENCODING_UTF8);

// Element depth of an XML text as TinyXML nests it when parsing it with
// p_eEncoding (0 for no element), in one pass over the text; never lower than
// the depth that TinyXML's parse of the text reaches. Stops counting once above
// p_nLimit.
int xmlNestingDepth(const char* p_szText, int p_nLimit, TiXmlEncoding p_eEncoding = TIXML_ENCODING_UTF8);

// A TinyXML document with the operations the style code uses.
class SensorXmlDocument : public TiXmlDocument {
public:
    // Parses a zero-terminated text, replacing what the document held. False
    // when the text is null, empty, malformed, nested deeper than kMaxXmlDepth or
    // has an element with more than kMaxXmlAttributes attributes (nothing of a
    // refused text is parsed); what did parse stays. A UTF-8
    // character cut at the very end of the text is left out.
    bool LoadMem(const char* p_szText, TiXmlEncoding p_eEncoding);
    // Replaces p_strOut by the document printed as XML text (TinyXML's printer layout).
    void getXmlString(std::string& p_strOut) const;
    // Writes the document to a device path through ZTFile (mode 66); true when
    // the file was opened and every byte written.
    bool SaveFile(const char* p_szPath) const;
    // Writes the document to its own file name; a document parsed from memory
    // has none, so nothing is written and false is returned.
    bool SaveFile() const;
};

#endif
