// XML documents of the UI style: parsing from memory with a nesting bound,
// printing to a string, saving through the platform's file object.
#include "config/SensorXml.h"

#include <climits>
#include <cstring>
#include <string>

#include "ZTFile.h"

namespace {

// Bytes of the longest UTF-8 character.
const size_t kUtf8MaxBytes = 4;

// Length of a text without an incomplete UTF-8 character at its very end.
// TinyXML steps over a character by the length that its first byte announces
// (TiXmlBase::utf8ByteTable), also when the text ends inside it, and so parses
// on past the terminating zero; nowhere else can it step past the end. Bytes
// are dropped from the end until no byte of the last three announces more
// bytes than the text still holds from it.
size_t lengthWithoutCutCharacter(const char* p_szText, size_t p_nLength) {
    size_t nLength = p_nLength;
    bool bCut = true;
    while (bCut) {
        bCut = false;
        for (size_t nLeft = kUtf8MaxBytes - 1; nLeft >= 1 && !bCut; --nLeft) {
            if (nLeft > nLength) continue;
            unsigned char u = static_cast<unsigned char>(p_szText[nLength - nLeft]);
            if (TiXmlBase::utf8ByteTable[u] > static_cast<int>(nLeft)) {
                nLength -= nLeft;
                bCut = true;
            }
        }
    }
    return nLength;
}

// Byte classes of the nesting scan, one bit each, so that a mask tests several at once.
using ByteClass = unsigned short;
enum : ByteClass {
    kByteEnd = 1,      // the terminating zero
    kByteOpen = 2,     // '<'
    kByteClose = 4,    // '>'
    kByteAmp = 8,      // '&', which may start a character reference
    kByteQuote = 16,   // '"'
    kByteApos = 32,    // '\''
    kByteSemi = 64,    // ';', the end of a character reference
    kByteHigh = 128,   // 128 or more: in UTF-8 the first byte of a character may announce more
    kByteEqual = 256,  // '=', which every attribute of a tag has after its name
};

struct ByteClasses {
    ByteClass of[256];
};

constexpr ByteClasses makeByteClasses() {
    ByteClasses classes{};
    classes.of[0] = kByteEnd;
    classes.of[static_cast<unsigned char>('<')] = kByteOpen;
    classes.of[static_cast<unsigned char>('>')] = kByteClose;
    classes.of[static_cast<unsigned char>('&')] = kByteAmp;
    classes.of[static_cast<unsigned char>('"')] = kByteQuote;
    classes.of[static_cast<unsigned char>('\'')] = kByteApos;
    classes.of[static_cast<unsigned char>(';')] = kByteSemi;
    classes.of[static_cast<unsigned char>('=')] = kByteEqual;
    for (int u = 128; u < 256; ++u) classes.of[u] = kByteHigh;
    return classes;
}

constexpr ByteClasses kByteClasses = makeByteClasses();

inline ByteClass byteClass(const char* p) { return kByteClasses.of[static_cast<unsigned char>(*p)]; }

// The scan's loop over the bytes of a text carries no coverage instrumentation
// in the fuzz build: a comparison with the class table guides the fuzzer
// nowhere, and tracing it cost a call per byte. The branches on the classes
// found stay instrumented.
#if defined(__clang__)
#define SENSOR_XML_BYTE_LOOP __attribute__((noinline, no_sanitize("coverage")))
#else
#define SENSOR_XML_BYTE_LOOP
#endif

// The first byte at or after p with a class in p_nClasses (the terminating zero is always one).
SENSOR_XML_BYTE_LOOP const char* findClass(const char* p, ByteClass p_nClasses) {
    const ByteClass nStop = p_nClasses | kByteEnd;
    while ((byteClass(p) & nStop) == 0) ++p;
    return p;
}

// TinyXML's white space: isspace in the C locale.
inline bool isXmlSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The three-byte marks that TinyXML skips with the white space of a UTF-8 text.
bool isByteOrderMark(const char* p) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] == 0xEF && ((u[1] == 0xBB && u[2] == 0xBF) || (u[1] == 0xBF && (u[2] == 0xBE || u[2] == 0xBF)));
}

// A letter or "_" in TinyXML's sense (every byte from 127 up counts as a letter).
inline bool isNameStart(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || u == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

inline bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }

inline bool startsWith(const char* p, const char* p_szPrefix) {
    for (; *p_szPrefix != '\0'; ++p, ++p_szPrefix) {
        if (*p != *p_szPrefix) return false;
    }
    return true;
}

// True when p starts with p_szLower (lower-case letters and signs), letters in any case.
bool startsNoCase(const char* p, const char* p_szLower) {
    for (; *p_szLower != '\0'; ++p, ++p_szLower) {
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *p_szLower) return false;
    }
    return true;
}

// Counts the element nesting of a text in one pass, reading its markup the way
// TinyXML's parser does as long as that parser goes on; where the parser stops
// at an error, what the scan counts further on no longer matters. Texts and
// quoted attribute values are read character by character as the parser reads
// them: a character reference "&#...;" runs to the first ";" and, in UTF-8, a
// character takes the bytes its first byte announces (TiXmlBase::utf8ByteTable),
// so that neither hides markup from the scan that the parser sees, nor the other
// way round. Everything else is read byte by byte, as the parser does.
// Along the way it counts the attributes of each start tag by their "=" outside
// quoted values: the parser reads no attribute without one, so the count is
// never lower than the number of attributes the parser gives the element.
class NestingScan {
public:
    NestingScan(int p_nLimit, int p_nAttributeLimit, bool p_bUtf8, bool p_bEncodingOpen)
        : m_nLimit(p_nLimit),
          m_nAttributeLimit(p_nAttributeLimit),
          m_bUtf8(p_bUtf8),
          m_bEncodingOpen(p_bEncodingOpen) {}

    // The deepest nesting and the most attributes on one element, from p on,
    // starting outside any element.
    XmlShape run(const char* p);

private:
    bool over() const { return m_nMax > m_nLimit || m_nMaxAttributes > m_nAttributeLimit; }
    const char* skipSpace(const char* p) const;
    const char* stepCharacters(const char* p, ByteClass p_nStop) const;
    const char* element(const char* p);
    const char* declaration(const char* p) const;
    const char* declarationAttribute(const char* p) const;
    static const char* pastNumericReference(const char* p);
    static const char* pastClose(const char* p);
    static const char* pastTerminator(const char* p, char p_cTwice);

    const int m_nLimit;
    const int m_nAttributeLimit;
    const bool m_bUtf8;
    // The parser's encoding is not yet known: it starts as legacy and may turn
    // to UTF-8 after the first declaration outside the elements.
    bool m_bEncodingOpen;
    int m_nDepth = 0;
    int m_nMax = 0;
    int m_nMaxAttributes = 0;
};

// White space and, in UTF-8, byte order marks.
const char* NestingScan::skipSpace(const char* p) const {
    for (;;) {
        if (isXmlSpace(*p)) {
            ++p;
        } else if (m_bUtf8 && isByteOrderMark(p)) {
            p += 3;
        } else {
            return p;
        }
    }
}

// Steps over characters up to the first one whose byte has a class of p_nStop;
// null where the text ends first (the parser stops there too).
const char* NestingScan::stepCharacters(const char* p, ByteClass p_nStop) const {
    const ByteClass nSpecial = p_nStop | kByteAmp | (m_bUtf8 ? kByteHigh : 0);
    for (;;) {
        p = findClass(p, nSpecial);
        const ByteClass nClass = byteClass(p);
        if (nClass & p_nStop) return p;
        if (nClass & kByteEnd) return nullptr;
        if (nClass & kByteAmp) {
            if (p[1] == '#' && p[2] != '\0') {
                p = pastNumericReference(p);
                if (p == nullptr) return nullptr;
            } else {
                ++p;
            }
        } else {
            int nBytes = TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*p)];
            for (++p; nBytes > 1; --nBytes, ++p) {
                if (*p == '\0') return nullptr;
            }
        }
    }
}

// "&#" at p: the parser takes a numeric character reference up to the first
// ";" after "&#x" or "&#", whatever lies between, when the digits right before
// that ";" (back to the nearest "x" or "#") are hexadecimal or decimal ones.
// Returns the position after the ";", or null where the parser stops.
const char* NestingScan::pastNumericReference(const char* p) {
    const bool bHex = p[2] == 'x';
    const char* szSemi = findClass(p + (bHex ? 3 : 2), kByteSemi);
    if (*szSemi == '\0') return nullptr;
    for (const char* q = szSemi - 1; *q != (bHex ? 'x' : '#'); --q) {
        const char c = *q;
        const bool bDigit = (c >= '0' && c <= '9') || (bHex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        if (!bDigit) return nullptr;
    }
    return szSemi + 1;
}

// "<" at p starts an element. Returns the position after its start tag, or null
// where the text ends inside it.
const char* NestingScan::element(const char* p) {
    // The element sits one level down, also when its tag is never finished.
    if (m_nDepth + 1 > m_nMax) m_nMax = m_nDepth + 1;
    int nAttributes = 0;
    for (++p;;) {
        p = findClass(p, kByteClose | kByteQuote | kByteApos | kByteEqual);
        const ByteClass nClass = byteClass(p);
        if (nClass & kByteEnd) return nullptr;
        if (nClass & kByteClose) break;
        if (nClass & kByteEqual) {
            if (++nAttributes > m_nMaxAttributes) m_nMaxAttributes = nAttributes;
            if (over()) return nullptr;
            ++p;
            continue;
        }
        // A quoted value (the parser refuses quotes anywhere else in a tag).
        p = stepCharacters(p + 1, nClass);
        if (p == nullptr) return nullptr;
        ++p;
    }
    // "/>" closes the element at once; any other tag opens its level.
    if (p[-1] != '/') ++m_nDepth;
    return p + 1;
}

// The declaration "<?xml": p is after those five bytes. The parser reads its
// version, encoding and standalone attributes with their quoted values, steps
// over any other word up to white space or ">", and ends at the first ">" it
// meets between them. Returns the position after it, or null where the parser
// stops.
const char* NestingScan::declaration(const char* p) const {
    for (;;) {
        if (*p == '>') return p + 1;
        p = skipSpace(p);
        if (*p == '\0') return nullptr;
        if (startsNoCase(p, "version") || startsNoCase(p, "encoding") || startsNoCase(p, "standalone")) {
            p = declarationAttribute(p);
            if (p == nullptr) return nullptr;
        } else {
            while (*p != '\0' && *p != '>' && !isXmlSpace(*p)) ++p;
        }
    }
}

// One attribute of a declaration, name = value; null where the parser stops.
const char* NestingScan::declarationAttribute(const char* p) const {
    while (isNameChar(*p)) ++p;
    p = skipSpace(p);
    if (*p != '=') return nullptr;
    p = skipSpace(p + 1);
    const ByteClass nClass = byteClass(p) & (kByteQuote | kByteApos);
    if (nClass != 0) {
        p = stepCharacters(p + 1, nClass);
        return p != nullptr ? p + 1 : nullptr;
    }
    // An unquoted value ends at white space, "/" or ">"; a quote in it stops the parser.
    for (; *p != '\0' && *p != '/' && *p != '>' && !isXmlSpace(*p); ++p) {
        if (*p == '"' || *p == '\'') return nullptr;
    }
    return p;
}

// The position after the first ">" from p on; null without one.
const char* NestingScan::pastClose(const char* p) {
    p = findClass(p, kByteClose);
    return *p != '\0' ? p + 1 : nullptr;
}

// The position after the first "-->" (p_cTwice '-') or "]]>" (']') that starts at p or later.
const char* NestingScan::pastTerminator(const char* p, char p_cTwice) {
    const char* szFrom = p;
    for (;;) {
        p = findClass(p, kByteClose);
        if (*p == '\0') return nullptr;
        if (p - szFrom >= 2 && p[-1] == p_cTwice && p[-2] == p_cTwice) return p + 1;
        ++p;
    }
}

XmlShape NestingScan::run(const char* p) {
    for (;;) {
        if (m_nDepth == 0) {
            // Outside the elements the parser ends at anything but markup.
            p = skipSpace(p);
            if (*p != '<') return {m_nMax, m_nMaxAttributes};
        } else {
            // The element's text, up to the next markup.
            p = stepCharacters(p, kByteOpen);
            if (p == nullptr) return {m_nMax, m_nMaxAttributes};
        }
        if (p[1] == '/' && m_nDepth > 0) {
            // An end tag closes the innermost element (another name stops the parser).
            --m_nDepth;
            p = pastClose(p + 2);
        } else if (startsNoCase(p, "<?xml")) {
            const bool bOutside = m_nDepth == 0;
            p = declaration(p + 5);
            if (p != nullptr && bOutside && m_bEncodingOpen) {
                // The parser reads on in the encoding that this declaration names: count both.
                m_bEncodingOpen = false;
                const XmlShape stUtf8 = NestingScan(m_nLimit, m_nAttributeLimit, true, false).run(p);
                if (stUtf8.nDepth > m_nMax) m_nMax = stUtf8.nDepth;
                if (stUtf8.nAttributes > m_nMaxAttributes) m_nMaxAttributes = stUtf8.nAttributes;
            }
        } else if (startsWith(p, "<!--")) {
            p = pastTerminator(p + 4, '-');
        } else if (startsWith(p, "<![CDATA[")) {
            p = pastTerminator(p + 9, ']');
        } else if (isNameStart(p[1])) {
            p = element(p);
        } else {
            // Other markup ("<!", "<?", an end tag outside the elements, "<" with
            // anything else) runs to the first ">".
            p = pastClose(p + 1);
        }
        if (over() || p == nullptr) return {m_nMax, m_nMaxAttributes};
    }
}

}  // namespace

XmlShape xmlShape(const char* p_szText, int p_nDepthLimit, int p_nAttributeLimit, TiXmlEncoding p_eEncoding) {
    if (p_szText == nullptr) return {0, 0};
    // TinyXML reads a text of unknown encoding as legacy text unless it starts
    // with the UTF-8 byte order mark.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p_szText);
    const bool bBom = u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
    const bool bUtf8 = p_eEncoding == TIXML_ENCODING_UTF8 || (p_eEncoding == TIXML_ENCODING_UNKNOWN && bBom);
    const bool bOpen = p_eEncoding == TIXML_ENCODING_UNKNOWN && !bUtf8;
    return NestingScan(p_nDepthLimit, p_nAttributeLimit, bUtf8, bOpen).run(p_szText);
}

int xmlNestingDepth(const char* p_szText, int p_nLimit, TiXmlEncoding p_eEncoding) {
    return xmlShape(p_szText, p_nLimit, INT_MAX, p_eEncoding).nDepth;
}

bool SensorXmlDocument::LoadMem(const char* p_szText, TiXmlEncoding p_eEncoding) {
    Clear();
    ClearError();
    // A character cut at the end (an interrupted write) is left out, so the
    // parser never steps past the terminating zero; a whole text is parsed in place.
    const char* szText = p_szText != nullptr ? p_szText : "";
    const size_t nLength = strlen(szText);
    const size_t nWhole = p_eEncoding == TIXML_ENCODING_LEGACY ? nLength : lengthWithoutCutCharacter(szText, nLength);
    std::string strWhole;
    if (nWhole != nLength) {
        strWhole.assign(szText, nWhole);
        szText = strWhole.c_str();
    }
    // The scan reads exactly the text that is parsed.
    const XmlShape stShape = xmlShape(szText, kMaxXmlDepth, kMaxXmlAttributes, p_eEncoding);
    if (stShape.nDepth > kMaxXmlDepth || stShape.nAttributes > kMaxXmlAttributes) {
        SetError(TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, p_eEncoding);
        return false;
    }
    Parse(szText, nullptr, p_eEncoding);
    return !Error();
}

void SensorXmlDocument::getXmlString(std::string& p_strOut) const {
    TiXmlPrinter objPrinter;
    Accept(&objPrinter);
    p_strOut = objPrinter.Str();
}

bool SensorXmlDocument::SaveFile(const char* p_szPath) const {
    ZTFile objFile;
    if (!objFile.open(p_szPath, ZTFile::modeWrite | ZTFile::modeTruncate)) return false;
    FILE* pHandle = objFile.getFileHandle();
    if (pHandle == nullptr) return false;
    bool bSaved = TiXmlDocument::SaveFile(pHandle);
    bSaved = fflush(pHandle) == 0 && ferror(pHandle) == 0 && bSaved;
    objFile.close();
    return bSaved;
}

bool SensorXmlDocument::SaveFile() const {
    if (Value() == nullptr || *Value() == '\0') return false;
    return SaveFile(Value());
}
