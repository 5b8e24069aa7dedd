// File store: whole files, scheme parameter files of raw KeyVal records, and the version file.
//
// Stateless: every call uses its own platform file object and takes no lock.
#include <cstdio>
#include <cstring>

#include "SensorFile.h"
#include "ZTFile.h"
#include "diag/SensorDiag.h"
#include "files/SensorFsOps.h"
#include "files/VersionFile.h"

// The scheme and version files hold the records as raw memory; their layout is
// little-endian, which is what the camera's processor uses.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "scheme files are raw little-endian records");
static_assert(sizeof(u32) == 4, "the version file holds one 4-byte word");

namespace {

const char kVersionFile[] = "/mnt/mtd/code/config_file/snsversion.cfg";
const unsigned char kModeCreate = ZTFile::modeWrite | ZTFile::modeTruncate;

// A replacement is written beside its file under the file's own name plus this
// suffix: a scheme file's temporary name still begins with "sensor", so the
// deletion of the scheme files removes a leftover too, and loading, which opens
// only the exact names, never reads one back.
const char kReplacementSuffix[] = ".tmp";
// Room for a device path of the library's 256-byte path buffers plus the suffix.
const size_t kReplacementPathSize = 256 + sizeof(kReplacementSuffix);

// The file object takes the low 32 bits of a byte count. A negative count
// cannot describe a buffer, so it moves nothing.
u32 transferCount(INT64 count) { return count < 0 ? 0 : static_cast<u32>(count); }

// Replaces a file in one step, so that a save cut off at any point (power
// loss, full flash, a killed process) leaves the file with either its complete
// old or its complete new content. The new content goes to a temporary file in
// the same directory; commit flushes it to storage, renames it over the file and
// syncs the directory. Until the rename the file itself is not touched; a
// replacement that is not committed removes its temporary file.
class Replacement {
public:
    explicit Replacement(const char* p_szTarget);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Creates (or empties) the temporary file; false when it cannot be opened.
    bool open();
    // As ZTFile::write: the count written, -1 when not open.
    int write(char* p_pData, u32 p_nSize) { return m_objFile.write(p_pData, p_nSize); }
    // Flushes, closes and renames the temporary file over the target, then syncs
    // the directory. Each failing step is reported as a check; false unless all
    // succeed (after a failed directory sync the new content is in place but
    // not known to be durable).
    bool commit();

private:
    ZTFile m_objFile;
    const char* m_szTarget;
    char m_szTempName[kReplacementPathSize];
    char m_szDirName[kReplacementPathSize];
    bool m_bNamesFit;
    bool m_bRenamed;
};

Replacement::Replacement(const char* p_szTarget) : m_szTarget(p_szTarget), m_bNamesFit(false), m_bRenamed(false) {
    m_szTempName[0] = '\0';
    m_szDirName[0] = '\0';
    if (p_szTarget == nullptr || *p_szTarget == '\0') return;
    int nLen = snprintf(m_szTempName, sizeof(m_szTempName), "%s%s", p_szTarget, kReplacementSuffix);
    if (nLen < 0 || static_cast<size_t>(nLen) >= sizeof(m_szTempName)) return;
    // The directory is the name up to its last slash ("/" for a file in the root).
    const char* pSlash = strrchr(p_szTarget, '/');
    if (pSlash == nullptr) {
        snprintf(m_szDirName, sizeof(m_szDirName), ".");
    } else {
        size_t nDirLen = pSlash == p_szTarget ? 1 : static_cast<size_t>(pSlash - p_szTarget);
        memcpy(m_szDirName, p_szTarget, nDirLen);
        m_szDirName[nDirLen] = '\0';
    }
    m_bNamesFit = true;
}

Replacement::~Replacement() {
    m_objFile.close();
    if (m_bNamesFit && !m_bRenamed) SensorFsOps::remove(m_szTempName);
}

bool Replacement::open() { return m_bNamesFit && m_objFile.open(m_szTempName, kModeCreate) != 0; }

bool Replacement::commit() {
    const char* file_name = m_szTarget;
    bool bSynced = SNS_CHECK_TEXT(SensorFsOps::flush(m_objFile.getFileHandle()),
                                  "SensorFsOps::flush(file.getFileHandle())", "file_name(%s)\n", file_name);
    m_objFile.close();
    if (!bSynced) return false;
    m_bRenamed = SNS_CHECK_TEXT(SensorFsOps::rename(m_szTempName, file_name),
                                "SensorFsOps::rename(szTempName, file_name)", "file_name(%s)\n", file_name);
    if (!m_bRenamed) return false;
    return SNS_CHECK_TEXT(SensorFsOps::syncDir(m_szDirName), "SensorFsOps::syncDir(szDirName)", "file_name(%s)\n",
                          file_name);
}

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
    bool bComplete =
        SNS_CHECK_TEXT(nSize == nWanted, "nSize == sizeof(KeyVal)*p_nKeyValNum",
                       "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", file_name,
                       static_cast<int>(nSize), static_cast<int>(sizeof(KeyVal)), static_cast<int>(p_nKeyValNum));
    file.close();
    return bOpened && bComplete ? SNS_SUCCESS : -1;
}

// Replaces the file with p_nKeyValSum records written straight from the array,
// in one step (see Replacement): a save that fails leaves the old file as it was.
// Returns SNS_SUCCESS when the new content is in place, -1 (with the failed
// check reported) otherwise.
int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum) {
    Replacement file(file_name);
    bool bOpened = SNS_CHECK_TEXT(file.open(), "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)",
                                  "file_name(%s)\n", file_name);
    INT64 nWanted = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValSum;
    INT64 nSize = file.write(reinterpret_cast<char*>(p_pKeyVal), transferCount(nWanted));
    bool bWritten = SNS_CHECK_TEXT(nSize == nWanted, "nSize == sizeof(KeyVal)*p_nKeyValSum",
                                   "nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", static_cast<int>(nSize),
                                   static_cast<int>(sizeof(KeyVal)), static_cast<int>(p_nKeyValSum));
    if (!bOpened || !bWritten) return -1;
    return file.commit() ? SNS_SUCCESS : -1;
}

// Reads the stored parameter-layout version; SNS_SUCCESS when 4 bytes were read.
int getVersion(u32* p_pnVersion) {
    return loadFromFile(kVersionFile, reinterpret_cast<char*>(p_pnVersion), sizeof(u32)) > 0 ? SNS_SUCCESS : -1;
}

// Replaces the version file with the 4 bytes of the number, in one step, so a
// cut-off write can never leave a file that makes start-up drop the scheme
// files. SNS_SUCCESS when all 4 bytes are in place, -1 otherwise (the failed
// step reported with the checks of saveToFile or of the replacement).
int setVersion(u32 p_nVersion) {
    const char* file_name = kVersionFile;
    const INT64 file_len = sizeof(u32);
    Replacement file(file_name);
    bool bOpened = SNS_CHECK_TEXT(file.open(), "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)",
                                  "file_name(%s)\n", file_name);
    INT64 nSize = file.write(reinterpret_cast<char*>(&p_nVersion), sizeof(u32));
    bool bWritten = SNS_CHECK_TEXT(file_len == nSize, "file_len == (nSize=file.write(data, file_len))",
                                   "file_len(%d)\n", static_cast<int>(file_len));
    if (!bOpened || !bWritten) return -1;
    return file.commit() ? SNS_SUCCESS : -1;
}

bool versionFileHolds(u32 p_nVersion) {
    ZTFile file;
    if (!file.open(kVersionFile, ZTFile::modeRead) || file.getLength() != static_cast<INT64>(sizeof(u32))) return false;
    u32 nStored = 0;
    const bool bRead = file.read(reinterpret_cast<char*>(&nStored), sizeof(u32)) == static_cast<int>(sizeof(u32));
    file.close();
    return bRead && nStored == p_nVersion;
}
