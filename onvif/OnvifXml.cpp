// The bounded XML reader of the ONVIF adapter.
#include "OnvifXml.h"

#include <cstring>
#include <utility>

namespace sensoronvif {

const XmlElement* XmlElement::child(const char* p_szName, const char* p_szNs) const {
    for (const XmlElement& c : vecChildren)
        if (c.strName == p_szName && (p_szNs == nullptr || c.strNs == p_szNs)) return &c;
    return nullptr;
}

const XmlAttribute* XmlElement::attribute(const char* p_szName) const {
    for (const XmlAttribute& a : vecAttributes)
        if (a.strName == p_szName) return &a;
    return nullptr;
}

namespace {

const char* const kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
const char* const kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// The length of the UTF-8 sequence at p_szText of an XML character (XML 1.0
// "Char": tab, line end, return, U+0020..U+D7FF, U+E000..U+FFFD,
// U+10000..U+10FFFF), 0 when the bytes are not one (a NUL, a control
// character, a malformed or overlong sequence, a surrogate).
size_t xmlCharLength(const unsigned char* p_szText, size_t p_nLeft) {
    const unsigned char c = p_szText[0];
    if (c < 0x80) return c >= 0x20 || c == 0x9 || c == 0xA || c == 0xD ? 1 : 0;
    size_t length;
    unsigned long code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (p_nLeft < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((p_szText[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p_szText[i] & 0x3F);
    }
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF) return 0;
    if ((code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

struct RawAttribute {
    std::string strQName;
    std::string strValue;
};

// Namespace declarations in force: (prefix, uri), innermost last.
using Bindings = std::vector<std::pair<std::string, std::string>>;

class Reader {
public:
    Reader(const std::string& p_strText, const XmlLimits& p_stLimits) : m_strText(p_strText), m_stLimits(p_stLimits) {}

    XmlResult read(XmlElement& p_stRoot, std::string& p_strDetail) {
        XmlResult result = readDocument(p_stRoot);
        if (result != XML_OK) p_strDetail = m_strDetail + " (at byte " + std::to_string(m_nPos) + ")";
        return result;
    }

private:
    bool atEnd() const { return m_nPos >= m_strText.size(); }
    bool startsWith(const char* p_szText) const { return m_strText.compare(m_nPos, strlen(p_szText), p_szText) == 0; }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
               c == '-' || c == '.' || (static_cast<unsigned char>(c) >= 0x80);
    }
    void skipSpace() {
        while (!atEnd() && isSpace(m_strText[m_nPos])) ++m_nPos;
    }
    XmlResult fail(XmlResult p_eResult, const std::string& p_strDetail) {
        m_strDetail = p_strDetail;
        return p_eResult;
    }
    XmlResult endOrMalformed(const std::string& p_strDetail) {
        return atEnd() ? fail(XML_TRUNCATED, "the document ends " + p_strDetail) : fail(XML_MALFORMED, p_strDetail);
    }

    // Skips up to and past p_szEnd; false when the text ends first.
    bool skipPast(const char* p_szEnd) {
        size_t at = m_strText.find(p_szEnd, m_nPos);
        if (at == std::string::npos) {
            m_nPos = m_strText.size();
            return false;
        }
        m_nPos = at + strlen(p_szEnd);
        return true;
    }

    // Comments, processing instructions (the declaration included) and blanks
    // between elements; a DOCTYPE or other markup declaration is refused.
    XmlResult skipMisc() {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                const size_t body = m_nPos + 4;
                if (!skipPast("-->")) return fail(XML_TRUNCATED, "the document ends inside a comment");
                // "--" may not occur inside a comment, nor may it end in '-' ("--->": that '-' and
                // the end's first make one).
                const size_t end = m_nPos - 3;
                const size_t dashes = m_strText.find("--", body);
                if (dashes < end) {
                    m_nPos = dashes;
                    return fail(XML_MALFORMED, "\"--\" inside a comment");
                }
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) return fail(XML_TRUNCATED, "the document ends inside a processing instruction");
            } else if (startsWith("<!DOCTYPE") || startsWith("<!doctype")) {
                return fail(XML_DOCTYPE, "a DOCTYPE (document type declaration) is not accepted");
            } else if (startsWith("<!") && !startsWith("<![CDATA[")) {
                return fail(XML_MALFORMED, "a markup declaration is not accepted");
            } else {
                return XML_OK;
            }
        }
    }

    XmlResult readName(std::string& p_strName) {
        size_t start = m_nPos;
        while (!atEnd() && isNameChar(m_strText[m_nPos])) ++m_nPos;
        if (m_nPos == start) return endOrMalformed("where a name was expected");
        p_strName.assign(m_strText, start, m_nPos - start);
        char first = p_strName[0];
        if ((first >= '0' && first <= '9') || first == '-' || first == '.' || first == ':')
            return fail(XML_MALFORMED, "a name cannot start with '" + std::string(1, first) + "'");
        return XML_OK;
    }

    static void appendUtf8(std::string& p_strOut, unsigned long p_nCode) {
        if (p_nCode < 0x80) {
            p_strOut += static_cast<char>(p_nCode);
        } else if (p_nCode < 0x800) {
            p_strOut += static_cast<char>(0xC0 | (p_nCode >> 6));
            p_strOut += static_cast<char>(0x80 | (p_nCode & 0x3F));
        } else if (p_nCode < 0x10000) {
            p_strOut += static_cast<char>(0xE0 | (p_nCode >> 12));
            p_strOut += static_cast<char>(0x80 | ((p_nCode >> 6) & 0x3F));
            p_strOut += static_cast<char>(0x80 | (p_nCode & 0x3F));
        } else {
            p_strOut += static_cast<char>(0xF0 | (p_nCode >> 18));
            p_strOut += static_cast<char>(0x80 | ((p_nCode >> 12) & 0x3F));
            p_strOut += static_cast<char>(0x80 | ((p_nCode >> 6) & 0x3F));
            p_strOut += static_cast<char>(0x80 | (p_nCode & 0x3F));
        }
    }

    // A reference after '&': the five predefined entities and character references.
    XmlResult readReference(std::string& p_strOut) {
        size_t semi = m_strText.find(';', m_nPos);
        if (semi == std::string::npos || semi - m_nPos > 12) {
            if (semi == std::string::npos && m_strText.size() - m_nPos <= 12) {
                m_nPos = m_strText.size();
                return fail(XML_TRUNCATED, "the document ends inside a reference");
            }
            return fail(XML_MALFORMED, "a '&' that starts no reference");
        }
        std::string name = m_strText.substr(m_nPos, semi - m_nPos);
        static const std::pair<const char*, char> kEntities[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& e : kEntities) {
            if (name == e.first) {
                p_strOut += e.second;
                m_nPos = semi + 1;
                return XML_OK;
            }
        }
        if (name.size() >= 2 && name[0] == '#') {
            bool hex = name[1] == 'x';
            const char* digits = name.c_str() + (hex ? 2 : 1);
            unsigned long code = 0;
            bool any = false;
            for (const char* d = digits; *d != '\0'; ++d) {
                int v;
                if (*d >= '0' && *d <= '9') {
                    v = *d - '0';
                } else if (hex && *d >= 'a' && *d <= 'f') {
                    v = *d - 'a' + 10;
                } else if (hex && *d >= 'A' && *d <= 'F') {
                    v = *d - 'A' + 10;
                } else {
                    return fail(XML_MALFORMED, "a character reference with a bad digit");
                }
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                if (code > 0x10FFFF) return fail(XML_MALFORMED, "a character reference beyond Unicode");
                any = true;
            }
            bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
            if (!any || !allowed) return fail(XML_MALFORMED, "a character reference to a character XML excludes");
            appendUtf8(p_strOut, code);
            m_nPos = semi + 1;
            return XML_OK;
        }
        return fail(XML_MALFORMED, "an undeclared entity &" + name + ";");
    }

    XmlResult readAttributeValue(std::string& p_strValue) {
        if (atEnd()) return fail(XML_TRUNCATED, "the document ends before an attribute value");
        char quote = m_strText[m_nPos];
        if (quote != '"' && quote != '\'') return fail(XML_MALFORMED, "an attribute value without quotes");
        ++m_nPos;
        for (;;) {
            if (atEnd()) return fail(XML_TRUNCATED, "the document ends inside an attribute value");
            char c = m_strText[m_nPos];
            if (c == quote) {
                ++m_nPos;
                return XML_OK;
            }
            if (c == '<') return fail(XML_MALFORMED, "a '<' inside an attribute value");
            if (c == '&') {
                ++m_nPos;
                XmlResult r = readReference(p_strValue);
                if (r != XML_OK) return r;
                continue;
            }
            p_strValue += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
            ++m_nPos;
        }
    }

    // Resolves a prefix to its namespace; false when it is not declared.
    static bool resolve(const Bindings& p_vecBindings, const std::string& p_strPrefix, std::string& p_strNs) {
        if (p_strPrefix == "xml") {
            p_strNs = kXmlNamespace;
            return true;
        }
        for (auto it = p_vecBindings.rbegin(); it != p_vecBindings.rend(); ++it) {
            if (it->first == p_strPrefix) {
                p_strNs = it->second;
                return true;
            }
        }
        if (p_strPrefix.empty()) {
            p_strNs.clear();
            return true;
        }
        return false;
    }

    static void splitQName(const std::string& p_strQName, std::string& p_strPrefix, std::string& p_strLocal) {
        size_t colon = p_strQName.find(':');
        if (colon == std::string::npos) {
            p_strPrefix.clear();
            p_strLocal = p_strQName;
        } else {
            p_strPrefix = p_strQName.substr(0, colon);
            p_strLocal = p_strQName.substr(colon + 1);
        }
    }

    // One element from its '<', its content and its end tag.
    XmlResult readElement(XmlElement& p_stElement, Bindings& p_vecBindings, int p_nDepth) {
        if (p_nDepth > m_stLimits.nMaxDepth)
            return fail(XML_TOO_DEEP, "elements nested deeper than " + std::to_string(m_stLimits.nMaxDepth));
        if (++m_nElements > m_stLimits.nMaxElements)
            return fail(XML_TOO_LARGE, "more than " + std::to_string(m_stLimits.nMaxElements) + " elements");
        ++m_nPos;  // '<'
        std::string qname;
        XmlResult r = readName(qname);
        if (r != XML_OK) return r;

        std::vector<RawAttribute> raw;
        size_t bindingsBefore = p_vecBindings.size();
        bool empty = false;
        for (;;) {
            size_t before = m_nPos;
            skipSpace();
            if (atEnd()) return fail(XML_TRUNCATED, "the document ends inside a start tag");
            char c = m_strText[m_nPos];
            if (c == '>') {
                ++m_nPos;
                break;
            }
            if (c == '/') {
                if (m_nPos + 1 >= m_strText.size()) return endOrMalformed("inside a start tag");
                if (m_strText[m_nPos + 1] != '>') return fail(XML_MALFORMED, "a '/' inside a start tag");
                m_nPos += 2;
                empty = true;
                break;
            }
            if (before == m_nPos) return fail(XML_MALFORMED, "attributes without blanks between them");
            RawAttribute a;
            r = readName(a.strQName);
            if (r != XML_OK) return r;
            skipSpace();
            if (atEnd()) return fail(XML_TRUNCATED, "the document ends inside a start tag");
            if (m_strText[m_nPos] != '=') return fail(XML_MALFORMED, "an attribute without '='");
            ++m_nPos;
            skipSpace();
            r = readAttributeValue(a.strValue);
            if (r != XML_OK) return r;
            for (const RawAttribute& other : raw)
                if (other.strQName == a.strQName) return fail(XML_MALFORMED, "attribute " + a.strQName + " twice");
            if (raw.size() >= m_stLimits.nMaxAttributes) {
                return fail(XML_TOO_LARGE,
                            "more than " + std::to_string(m_stLimits.nMaxAttributes) + " attributes on an element");
            }
            if (a.strQName == "xmlns") {
                if (a.strValue == kXmlNamespace || a.strValue == kXmlnsNamespace)
                    return fail(XML_MALFORMED, "the default namespace bound to a reserved namespace");
                p_vecBindings.emplace_back("", a.strValue);
            } else if (a.strQName.compare(0, 6, "xmlns:") == 0) {
                const std::string bound = a.strQName.substr(6);
                if (a.strValue.empty()) return fail(XML_MALFORMED, "a prefix bound to no namespace");
                // Namespaces in XML: "xml" names its own namespace only, "xmlns" is never declared,
                // and no other prefix takes either namespace.
                if (bound == "xmlns" || (bound == "xml") != (a.strValue == kXmlNamespace) ||
                    a.strValue == kXmlnsNamespace)
                    return fail(XML_MALFORMED, "the reserved prefix or namespace of " + a.strQName + " re-bound");
                p_vecBindings.emplace_back(bound, a.strValue);
            }
            raw.push_back(std::move(a));
        }

        p_stElement.vecNamespaces.assign(p_vecBindings.begin() + static_cast<std::ptrdiff_t>(bindingsBefore),
                                         p_vecBindings.end());
        std::string prefix;
        splitQName(qname, prefix, p_stElement.strName);
        if (p_stElement.strName.empty() || p_stElement.strName.find(':') != std::string::npos)
            return fail(XML_MALFORMED, "a malformed element name " + qname);
        if (!resolve(p_vecBindings, prefix, p_stElement.strNs))
            return fail(XML_MALFORMED, "an undeclared prefix " + prefix);
        for (RawAttribute& a : raw) {
            if (a.strQName == "xmlns" || a.strQName.compare(0, 6, "xmlns:") == 0) continue;
            XmlAttribute attribute;
            std::string attributePrefix;
            splitQName(a.strQName, attributePrefix, attribute.strName);
            if (attribute.strName.empty() || attribute.strName.find(':') != std::string::npos)
                return fail(XML_MALFORMED, "a malformed attribute name " + a.strQName);
            if (!attributePrefix.empty() && !resolve(p_vecBindings, attributePrefix, attribute.strNs))
                return fail(XML_MALFORMED, "an undeclared prefix " + attributePrefix);
            attribute.strValue = std::move(a.strValue);
            p_stElement.vecAttributes.push_back(std::move(attribute));
        }

        if (!empty) {
            r = readContent(p_stElement, p_vecBindings, p_nDepth, qname);
            if (r != XML_OK) return r;
        }
        p_vecBindings.resize(bindingsBefore);
        return XML_OK;
    }

    XmlResult readContent(XmlElement& p_stElement, Bindings& p_vecBindings, int p_nDepth,
                          const std::string& p_strQName) {
        for (;;) {
            if (atEnd()) return fail(XML_TRUNCATED, "the document ends inside element " + p_strQName);
            char c = m_strText[m_nPos];
            if (c == '&') {
                ++m_nPos;
                XmlResult r = readReference(p_stElement.strText);
                if (r != XML_OK) return r;
            } else if (c != '<') {
                if (c == '>' && m_nPos >= 2 && m_strText.compare(m_nPos - 2, 2, "]]") == 0)
                    return fail(XML_MALFORMED, "']]>' in character data");
                p_stElement.strText += c;
                ++m_nPos;
            } else if (startsWith("</")) {
                m_nPos += 2;
                std::string end;
                XmlResult r = readName(end);
                if (r != XML_OK) return r;
                skipSpace();
                if (atEnd()) return fail(XML_TRUNCATED, "the document ends inside an end tag");
                if (m_strText[m_nPos] != '>') return fail(XML_MALFORMED, "a malformed end tag");
                if (end != p_strQName) {
                    std::string why = "end tag ";
                    why.append(end).append(" closes ").append(p_strQName);
                    return fail(XML_MALFORMED, why);
                }
                ++m_nPos;
                return XML_OK;
            } else if (startsWith("<![CDATA[")) {
                m_nPos += 9;
                size_t end = m_strText.find("]]>", m_nPos);
                if (end == std::string::npos) {
                    m_nPos = m_strText.size();
                    return fail(XML_TRUNCATED, "the document ends inside a CDATA section");
                }
                p_stElement.strText.append(m_strText, m_nPos, end - m_nPos);
                m_nPos = end + 3;
            } else if (startsWith("<!--") || startsWith("<?") || startsWith("<!")) {
                XmlResult r = skipMisc();
                if (r != XML_OK) return r;
            } else {
                p_stElement.vecChildren.emplace_back();
                XmlResult r = readElement(p_stElement.vecChildren.back(), p_vecBindings, p_nDepth + 1);
                if (r != XML_OK) return r;
            }
        }
    }

    XmlResult readDocument(XmlElement& p_stRoot) {
        // A byte order mark is allowed before the declaration.
        if (startsWith("\xEF\xBB\xBF")) m_nPos += 3;
        // Every byte of the document belongs to an XML character in UTF-8.
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_strText.data());
        for (size_t at = m_nPos; at < m_strText.size();) {
            const size_t length = xmlCharLength(bytes + at, m_strText.size() - at);
            if (length == 0) {
                m_nPos = at;
                return fail(XML_MALFORMED, "a byte that is no XML character in UTF-8");
            }
            at += length;
        }
        XmlResult r = skipMisc();
        if (r != XML_OK) return r;
        if (atEnd()) return fail(XML_EMPTY, "no element");
        if (m_strText[m_nPos] != '<') return fail(XML_MALFORMED, "text before the first element");
        Bindings bindings;
        r = readElement(p_stRoot, bindings, 1);
        if (r != XML_OK) return r;
        r = skipMisc();
        if (r != XML_OK) return r;
        if (!atEnd()) return fail(XML_MALFORMED, "content after the document element");
        return XML_OK;
    }

    const std::string& m_strText;
    const XmlLimits& m_stLimits;
    size_t m_nPos = 0;
    size_t m_nElements = 0;
    std::string m_strDetail;
};

}  // namespace

XmlResult readXml(const std::string& p_strText, const XmlLimits& p_stLimits, XmlElement& p_stRoot,
                  std::string& p_strDetail) {
    p_stRoot = XmlElement();
    Reader reader(p_strText, p_stLimits);
    return reader.read(p_stRoot, p_strDetail);
}

std::string xmlEscape(const std::string& p_strText) {
    std::string out;
    out.reserve(p_strText.size());
    for (char c : p_strText) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // Kept as they are in attribute values too, where a reader turns them into blanks.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace sensoronvif
