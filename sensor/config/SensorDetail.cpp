// Module detail text lookups: fields of the form (name=value) back to back.
#include <cstdlib>
#include <cstring>

#include "SensorFile.h"

namespace {

// The value of the first field whose text contains p_szName: the characters
// between the first "=" after the name and the first ")" after that "=".
// Copies at most p_nMax characters and adds no terminating zero. Returns the
// number copied, or -1 when there is no such field (p_szOut untouched).
int copyDetailField(const char* p_szDetail, const char* p_szName, char* p_szOut, size_t p_nMax) {
    if (p_szDetail == nullptr || p_szName == nullptr || p_szOut == nullptr) return -1;
    const char* szField = strstr(p_szDetail, p_szName);
    if (szField == nullptr) return -1;
    const char* szEqual = strchr(szField, '=');
    if (szEqual == nullptr) return -1;
    const char* szEnd = strchr(szEqual, ')');
    if (szEnd == nullptr) return -1;
    size_t nLen = static_cast<size_t>(szEnd - szEqual - 1);
    if (nLen > p_nMax) nLen = p_nMax;
    memcpy(p_szOut, szEqual + 1, nLen);
    return static_cast<int>(nLen);
}

}  // namespace

// Copies the value of a detail field into p_szOut, which must hold
// kDetailValueSize bytes and be zero-filled by the caller: a value longer than
// kDetailValueSize - 1 characters is cut. 0 when found, -1 otherwise (p_szOut untouched).
int getDetailFieldToStr(const char* p_szDetail, const char* p_szName, char* p_szOut) {
    return copyDetailField(p_szDetail, p_szName, p_szOut, kDetailValueSize - 1) < 0 ? -1 : 0;
}

// Reads a detail field as a decimal number (atoi rules: a value that is not a
// number gives 0). 0 when found (*p_pnOut set), -1 otherwise (*p_pnOut untouched).
int getDetailFieldTou32(const char* p_szDetail, const char* p_szName, u32* p_pnOut) {
    if (p_pnOut == nullptr) return -1;
    char szValue[kDetailValueSize] = {0};
    if (copyDetailField(p_szDetail, p_szName, szValue, sizeof(szValue) - 1) < 0) return -1;
    *p_pnOut = static_cast<u32>(atoi(szValue));
    return 0;
}
