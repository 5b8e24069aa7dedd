// XML documents of the UI style: parsing from memory with a nesting bound,
// printing to a string, saving through the platform's file object.
#include "config/SensorXml.h"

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

const char* skipPast(const char* p, const char* end) {
    const char* found = strstr(p, end);
    return found != nullptr ? found + strlen(end) : nullptr;
}

// TinyXML starts an element at "<" followed by a letter, "_" or a byte of a
// multi-byte character.
bool startsElement(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 127 || u == '_' || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

}  // namespace

// Scans markup the way TinyXML reads it: comments end at "-->", CDATA at "]]>",
// declarations and other "<?"/"<!" markup at the first ">", element tags at the
// first ">" outside quotes ("/>" closes at once), and every "</" closes one
// level. Where the scan and the parser could differ the scan counts deeper.
int xmlNestingDepth(const char* p_szText, int p_nLimit) {
    if (p_szText == nullptr) return 0;
    int nDepth = 0;
    int nMax = 0;
    const char* p = p_szText;
    while ((p = strchr(p, '<')) != nullptr) {
        if (strncmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->");
        } else if (strncmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>");
        } else if (p[1] == '/') {
            if (nDepth > 0) --nDepth;
            p = skipPast(p + 2, ">");
        } else if (!startsElement(p[1])) {
            p = skipPast(p + 1, ">");
        } else {
            char cQuote = '\0';
            char cLast = '\0';
            ++p;
            for (; *p != '\0'; ++p) {
                if (cQuote != '\0') {
                    if (*p == cQuote) cQuote = '\0';
                    cLast = *p;
                } else if (*p == '"' || *p == '\'') {
                    cQuote = *p;
                    cLast = *p;
                } else if (*p == '>') {
                    break;
                } else if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
                    cLast = *p;
                }
            }
            // An empty element sits one level down; others (an unfinished tag too) open that level.
            if (nDepth + 1 > nMax) nMax = nDepth + 1;
            if (nMax > p_nLimit) return nMax;
            if (cLast != '/' || *p == '\0') ++nDepth;
            p = *p != '\0' ? p + 1 : nullptr;
        }
        if (p == nullptr) break;
    }
    return nMax;
}

bool SensorXmlDocument::LoadMem(const char* p_szText, TiXmlEncoding p_eEncoding) {
    Clear();
    ClearError();
    if (xmlNestingDepth(p_szText, kMaxXmlDepth) > kMaxXmlDepth) {
        SetError(TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, p_eEncoding);
        return false;
    }
    // A character cut at the end (an interrupted write) is left out, so the
    // parser never steps past the terminating zero; a whole text is parsed in place.
    const char* szText = p_szText != nullptr ? p_szText : "";
    const size_t nLength = strlen(szText);
    const size_t nWhole = p_eEncoding == TIXML_ENCODING_LEGACY ? nLength : lengthWithoutCutCharacter(szText, nLength);
    if (nWhole == nLength) {
        Parse(szText, nullptr, p_eEncoding);
    } else {
        const std::string strWhole(szText, nWhole);
        Parse(strWhole.c_str(), nullptr, p_eEncoding);
    }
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
