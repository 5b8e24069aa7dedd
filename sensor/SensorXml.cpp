// XML documents of the UI style: parsing from memory with a nesting bound,
// printing to a string, saving through the platform's file object.
#include "SensorXml.h"

#include <cstring>
#include <string>

#include "ZTFile.h"

namespace {

// Bytes of the longest UTF-8 character.
const size_t kUtf8MaxBytes = 4;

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
    // TinyXML steps over a UTF-8 character by the length its first byte announces,
    // also when the text ends inside it, and then parses on past the terminating
    // zero; the copy it parses ends in enough zeros for the longest character.
    std::string strText(p_szText != nullptr ? p_szText : "");
    strText.append(kUtf8MaxBytes, '\0');
    Parse(strText.c_str(), nullptr, p_eEncoding);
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
