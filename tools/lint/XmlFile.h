// One XML document of a device tree as sensor-lint reads it: its text, whether
// it is well-formed (with TinyXML's row and column of the error) and, when it
// is, the parsed document with its element positions.
#ifndef TOOLS_LINT_XMLFILE_H
#define TOOLS_LINT_XMLFILE_H

#include <memory>
#include <string>

#include "LintFault.h"

class SensorXmlDocument;
class TiXmlDocument;

namespace sensorlint {

// Most attributes one element of a document may carry.
extern const int kMaxXmlAttributes;

class XmlFile {
public:
    XmlFile();
    ~XmlFile();
    XmlFile(const XmlFile&) = delete;
    XmlFile& operator=(const XmlFile&) = delete;

    // Reads and parses the file at a host path; p_strName is how reports name
    // it. False when the file does not exist or cannot be read.
    bool load(const std::string& p_strHostPath, const std::string& p_strName);
    // Parses a text (a printed page); p_strName is how reports name it.
    void parse(const std::string& p_strText, const std::string& p_strName);

    bool present() const { return m_bPresent; }
    bool wellFormed() const { return m_bWellFormed; }
    const std::string& name() const { return m_strName; }
    const std::string& text() const { return m_strText; }
    // The parsed document, when well-formed (null otherwise).
    const TiXmlDocument* document() const;
    // The fault that makes it not well-formed (rule xml-well-formed).
    const Fault& error() const { return m_stError; }

private:
    bool m_bPresent;
    bool m_bWellFormed;
    std::string m_strName;
    std::string m_strText;
    std::unique_ptr<SensorXmlDocument> m_pDoc;
    Fault m_stError;
};

}  // namespace sensorlint

#endif
