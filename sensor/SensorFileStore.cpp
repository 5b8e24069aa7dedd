// File store: whole files, scheme parameter files of raw KeyVal records, and the version file.
//
// Stateless: every call uses its own platform file object and takes no lock.
#include <cstring>

#include "SensorDiag.h"
#include "SensorFile.h"
#include "ZTFile.h"

// The scheme and version files hold the records as raw memory; their layout is
// little-endian, which is what the camera's processor uses.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "scheme files are raw little-endian records");
static_assert(sizeof(u32) == 4, "the version file holds one 4-byte word");

namespace {

const char kVersionFile[] = "/mnt/mtd/code/config_file/snsversion.cfg";
const unsigned char kModeCreate = ZTFile::modeWrite | ZTFile::modeTruncate;

// The file object takes the low 32 bits of a byte count. A negative count
// cannot describe a buffer, so it moves nothing.
u32 transferCount(INT64 count) { return count < 0 ? 0 : static_cast<u32>(count); }

}  // namespace

// Length in bytes of a file. A file that cannot be opened reports the check and
// the length of the unopened object, never below 0.
INT64 getFileLen(const char* file_name) {
    ZTFile file;
    SNS_CHECK_TEXT(file.open(file_name, ZTFile::modeRead) != 0, "file.open(file_name)", "file_name(%s)", file_name);
    INT64 nLength = file.getLength();
    return nLength < 0 ? 0 : nLength;
}

// Reads exactly file_len bytes into buffer (no terminating zero is added).
// Returns the count read when it is the count asked for, else -1.
int loadFromFile(const char* file_name, char* buffer, INT64 file_len) {
    SNS_DBG_C(37, "open file:%s\n", file_name);
    ZTFile file;
    if (!file.open(file_name, ZTFile::modeRead)) return -1;
    if (file_len < 0) return -1;
    INT64 nSize = file.read(buffer, transferCount(file_len));
    if (nSize != file_len) return -1;
    file.close();
    return static_cast<int>(nSize);
}

// Creates or empties the file and writes file_len bytes of data.
// Returns the count the write reported; a short write is reported as a check.
int saveToFile(char* file_name, char* data, INT64 file_len) {
    ZTFile file;
    SNS_CHECK_TEXT(file.open(file_name, kModeCreate) != 0,
                   "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)", "file_name(%s)\n", file_name);
    INT64 nSize = file.write(data, transferCount(file_len));
    SNS_CHECK_TEXT(file_len == nSize, "file_len == (nSize=file.write(data, file_len))", "file_len(%d)\n",
                   static_cast<int>(file_len));
    file.close();
    return static_cast<int>(nSize);
}

// Reads p_nKeyValNum records straight into the array. A longer file gives its
// first records; a shorter one fills what it holds and leaves the rest.
// Returns SNS_SUCCESS when the file opened and every record was read, else -1.
int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum) {
    ZTFile file;
    bool bOpened = SNS_CHECK_TEXT(file.open(file_name, ZTFile::modeRead) != 0, "file.open(file_name)",
                                  "file_name(%s)\n", file_name);
    INT64 nWanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValNum;
    INT64 nSize = file.read(reinterpret_cast<char*>(p_pKeyVal), transferCount(nWanted));
    bool bComplete = SNS_CHECK_TEXT(nSize == nWanted, "nSize == sizeof(KeyVal)*p_nKeyValNum",
                                    "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", file_name,
                                    static_cast<int>(nSize), static_cast<int>(sizeof(KeyVal)),
                                    static_cast<int>(p_nKeyValNum));
    file.close();
    return bOpened && bComplete ? SNS_SUCCESS : -1;
}

// Creates or empties the file and writes p_nKeyValSum records straight from the
// array. Failures show only as checks; always returns SNS_SUCCESS.
int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum) {
    ZTFile file;
    SNS_CHECK_TEXT(file.open(file_name, kModeCreate) != 0,
                   "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)", "file_name(%s)\n", file_name);
    INT64 nWanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValSum;
    INT64 nSize = file.write(reinterpret_cast<char*>(p_pKeyVal), transferCount(nWanted));
    SNS_CHECK_TEXT(nSize == nWanted, "nSize == sizeof(KeyVal)*p_nKeyValSum",
                   "nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", static_cast<int>(nSize),
                   static_cast<int>(sizeof(KeyVal)), static_cast<int>(p_nKeyValSum));
    file.close();
    return SNS_SUCCESS;
}

// Reads the stored parameter-layout version; SNS_SUCCESS when 4 bytes were read.
int getVersion(u32* p_pnVersion) {
    return loadFromFile(kVersionFile, reinterpret_cast<char*>(p_pnVersion), sizeof(u32)) > 0 ? SNS_SUCCESS : -1;
}

// Writes the parameter-layout version as 4 bytes; SNS_SUCCESS when the write reported any.
int setVersion(u32 p_nVersion) {
    char szPath[sizeof(kVersionFile)];
    memcpy(szPath, kVersionFile, sizeof(kVersionFile));
    return saveToFile(szPath, reinterpret_cast<char*>(&p_nVersion), sizeof(u32)) > 0 ? SNS_SUCCESS : -1;
}
