// Reading an XML document of a device tree with the library's own parser
// settings, and telling where it is broken.
#include "XmlFile.h"

#include <fstream>
#include <iterator>

#include "SensorXml.h"

namespace sensorlint {

XmlFile::XmlFile() : m_bPresent(false), m_bWellFormed(false), m_pDoc(new SensorXmlDocument()) {}

XmlFile::~XmlFile() = default;

bool XmlFile::load(const std::string& p_strHostPath, const std::string& p_strName) {
    m_strName = p_strName;
    std::ifstream in(p_strHostPath, std::ios::binary);
    if (!in) {
        m_bPresent = false;
        m_bWellFormed = false;
        return false;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    parse(text, p_strName);
    return true;
}

void XmlFile::parse(const std::string& p_strText, const std::string& p_strName) {
    m_bPresent = true;
    m_strName = p_strName;
    m_strText = p_strText;
    m_pDoc->Clear();
    m_stError = Fault();
    m_stError.rule = kRuleXmlWellFormed;

    // The library reads a document as a zero-terminated text: a zero byte ends it.
    size_t nZero = m_strText.find('\0');
    if (nZero != std::string::npos) {
        int nLine = 1, nColumn = 1;
        for (size_t i = 0; i < nZero; ++i) {
            if (m_strText[i] == '\n') {
                ++nLine;
                nColumn = 1;
            } else {
                ++nColumn;
            }
        }
        m_stError.line = nLine;
        m_stError.column = nColumn;
        m_stError.reason = "a zero byte (the text ends there for the library)";
        m_bWellFormed = false;
        return;
    }
    if (xmlNestingDepth(m_strText.c_str(), kMaxXmlDepth) > kMaxXmlDepth) {
        m_stError.reason = "elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels";
        m_bWellFormed = false;
        return;
    }
    m_bWellFormed = m_pDoc->LoadMem(m_strText.c_str(), TIXML_ENCODING_UTF8);
    if (!m_bWellFormed) {
        if (m_pDoc->ErrorRow() > 0) {
            m_stError.line = m_pDoc->ErrorRow();
            m_stError.column = m_pDoc->ErrorCol();
        }
        std::string desc = m_pDoc->ErrorDesc() != nullptr ? m_pDoc->ErrorDesc() : "";
        m_stError.reason = desc.empty() ? std::string("not a well-formed XML document") : desc;
    }
}

const TiXmlDocument* XmlFile::document() const { return m_bWellFormed ? m_pDoc.get() : nullptr; }

}  // namespace sensorlint
