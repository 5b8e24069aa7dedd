// Fuzz target: reading a scheme parameter file of raw KeyVal records.
//
// Input: byte 0 the record count asked for, byte 1 bit 0 set for a missing
// file, the rest the file's content. Properties: the result is SNS_SUCCESS
// exactly when the file exists and holds all the records; the array receives
// the file's first bytes and nothing else of it changes; nothing is read or
// written outside the array.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SensorFile.h"

namespace {
const char kSchemeFile[] = "/mnt/mtd/code/config_file/sensor0.cfg";
const unsigned char kUntouched = 0xA5;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::setUpDeviceRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const u32 nRecords = data[0];
    const bool bMissing = (data[1] & 1) != 0;
    const std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);

    if (bMissing) {
        fuzzsupport::removeDeviceFile(kSchemeFile);
    } else {
        fuzzsupport::writeDeviceFile(kSchemeFile, content);
    }

    // Exactly nRecords records, so that a read past the array is a heap overflow.
    std::vector<KeyVal> records(nRecords);
    const size_t nBytes = records.size() * sizeof(KeyVal);
    if (nBytes != 0) memset(records.data(), kUntouched, nBytes);

    char szPath[sizeof kSchemeFile];
    memcpy(szPath, kSchemeFile, sizeof kSchemeFile);
    int rc = keyValFromFile(szPath, records.data(), nRecords);

    const bool bComplete = !bMissing && content.size() >= nBytes;
    FUZZ_REQUIRE(rc == (bComplete ? SNS_SUCCESS : -1));
    const size_t nRead = bMissing ? 0 : (content.size() < nBytes ? content.size() : nBytes);
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(records.data());
    FUZZ_REQUIRE(nRead == 0 || memcmp(pBytes, content.data(), nRead) == 0);
    for (size_t i = nRead; i < nBytes; ++i) FUZZ_REQUIRE(pBytes[i] == kUntouched);
    return 0;
}
