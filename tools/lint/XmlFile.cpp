// Reading an XML document of a device tree with the library's own parser
// settings, and telling where it is broken.
#include "XmlFile.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "config/SensorXml.h"

namespace sensorlint {

// Most attributes one element may carry (a setting of a style has seven).
// TinyXML checks each new attribute against all before it: a document with
// thousands on one element takes minutes to parse, so it is refused first.
const int kMaxXmlAttributes = 64;

namespace {

// Where a start tag with more than p_nLimit attributes begins (its "<"), or
// npos. Every attribute TinyXML reads has its "="; they are counted outside
// quoted values up to the ">" that ends the tag. Comments and CDATA sections
// are stepped over, other markup up to its ">".
size_t crowdedElement(const std::string& p_strText, int p_nLimit) {
    const size_t n = p_strText.size();
    size_t i = p_strText.find('<');
    while (i != std::string::npos && i + 1 < n) {
        const char* p = p_strText.c_str() + i;
        size_t next = std::string::npos;
        if (p_strText.compare(i, 4, "<!--") == 0) {
            next = p_strText.find("-->", i + 4);
        } else if (p_strText.compare(i, 9, "<![CDATA[") == 0) {
            next = p_strText.find("]]>", i + 9);
        } else if (isalpha(static_cast<unsigned char>(p[1])) || p[1] == '_' ||
                   static_cast<unsigned char>(p[1]) >= 0x80) {
            int nEquals = 0;
            size_t j = i + 1;
            for (; j < n && p_strText[j] != '>'; ++j) {
                const char c = p_strText[j];
                if (c == '=' && ++nEquals > p_nLimit) return i;
                if (c == '"' || c == '\'') {
                    j = p_strText.find(c, j + 1);
                    if (j == std::string::npos) return std::string::npos;
                }
            }
            next = j;
        } else {
            next = p_strText.find('>', i + 1);
        }
        if (next == std::string::npos) return std::string::npos;
        i = p_strText.find('<', next);
    }
    return std::string::npos;
}

// Line and column (from 1) of a byte of a text.
void lineAndColumn(const std::string& p_strText, size_t p_nAt, int& p_nLine, int& p_nColumn) {
    p_nLine = 1;
    p_nColumn = 1;
    for (size_t i = 0; i < p_nAt && i < p_strText.size(); ++i) {
        if (p_strText[i] == '\n') {
            ++p_nLine;
            p_nColumn = 1;
        } else {
            ++p_nColumn;
        }
    }
}

}  // namespace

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
        lineAndColumn(m_strText, nZero, m_stError.line, m_stError.column);
        m_stError.reason = "a zero byte (the text ends there for the library)";
        m_bWellFormed = false;
        return;
    }
    const size_t nCrowded = crowdedElement(m_strText, kMaxXmlAttributes);
    if (nCrowded != std::string::npos) {
        lineAndColumn(m_strText, nCrowded, m_stError.line, m_stError.column);
        m_stError.reason = "an element with more than " + std::to_string(kMaxXmlAttributes) + " attributes";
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
