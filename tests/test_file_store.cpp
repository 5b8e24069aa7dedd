// File store: whole files, scheme files of raw KeyVal records and the version file, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "SensorFile.h"
#include "sy_system.h"

using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::errorLog;
using testsupport::kErrorLog;
using testsupport::kVersionFile;

namespace {

// Takes ints so that values such as 0x00 or 0xFF can be listed without casts. Embedded zeros are
// kept, unlike in a string built from a C literal: bytes({8, 0, 0, 0}) has size 4.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// A device path in a writable buffer, as the library's path buffers are.
struct Path {
    // snprintf cuts a device path longer than 255 characters, so sz is zero-terminated whatever
    // its length.
    explicit Path(const char* device) { snprintf(sz, sizeof(sz), "%s", device); }
    char sz[256];
};

// Each record is 8 bytes, a 4-byte key followed by a 4-byte value, lowest byte first: key 34 is 22
// 00 00 00, key 2337 (0x0921) is 21 09 00 00, and value -1 is four FF bytes. Three records make 24
// bytes.
const std::vector<uint8_t> kThreeRecordBytes = {0x22, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x21, 0x09, 0x00, 0x00,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

}  // namespace

// Keeps the library's check reports off the test output; shows them (and any
// failure messages caught with them) when the test fails.
class FileStoreTest : public testsupport::ConsoleTest {
protected:
    Path scheme{"/mnt/mtd/code/config_file/sensor1.cfg"};
};

// Checks the bytes on disk before reading them back, because a round trip alone would also pass if
// writer and reader shared a wrong layout.
TEST_F(FileStoreTest, RecordsAreWrittenAsRawLittleEndianImage) {
    KeyVal records[3] = {{34, 50}, {2337, -1}, {49, 0}};
    EXPECT_EQ(keyValToFile(scheme.sz, records, 3), SNS_SUCCESS);
    EXPECT_EQ(testsupport::readDeviceBytes(scheme.sz), kThreeRecordBytes);

    KeyVal back[3] = {};
    EXPECT_EQ(keyValFromFile(scheme.sz, back, 3), SNS_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].key, records[i].key);
        EXPECT_EQ(back[i].value, records[i].value);
    }
    // A check that fails creates the error log, so its absence shows that none was reported.
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));

    // Rewriting with fewer records empties the file first.
    EXPECT_EQ(keyValToFile(scheme.sz, records, 1), SNS_SUCCESS);
    // One record is 8 bytes; writing over the old 24 without truncating would still leave a size
    // of 24.
    EXPECT_EQ(testsupport::readDeviceBytes(scheme.sz).size(), 8u);
}

TEST_F(FileStoreTest, ShortSchemeFileFillsWhatItHolds) {
    // 20 bytes hold two whole records and the key of the third (8 + 8 + 4), so the file ends in
    // the middle of a record.
    std::string image(kThreeRecordBytes.begin(), kThreeRecordBytes.begin() + 20);
    testsupport::writeDeviceFile(scheme.sz, image);
    // The preset values differ from those in the file, so a field that the read did not reach can
    // be told apart.
    KeyVal records[3] = {{1, 11}, {2, 22}, {3, 33}};

    // The call fails although it has already filled part of the array, so a caller must not take
    // -1 to mean that its records are unchanged.
    EXPECT_EQ(keyValFromFile(scheme.sz, records, 3), -1);
    EXPECT_EQ(records[0].key, 34u);
    EXPECT_EQ(records[0].value, 50);
    EXPECT_EQ(records[1].key, 2337u);
    EXPECT_EQ(records[1].value, -1);
    EXPECT_EQ(records[2].key, 49u);
    // The third value would be bytes 20 to 23, past the end of the file, so the preset 33 remains.
    EXPECT_EQ(records[2].value, 33);
    std::string log = errorLog();
    EXPECT_THAT(log, HasSubstr("nSize == sizeof(KeyVal)*p_nKeyValNum   ~~~Assertion failed.\n"));
    EXPECT_THAT(log, HasSubstr("file_name(/mnt/mtd/code/config_file/sensor1.cfg) nSize(20) sizeof(KeyVal) = 8, "
                               "p_nKeyValNum(3)\n"));
    // The open succeeded, so the size check has to stand alone in the log.
    EXPECT_THAT(log, Not(HasSubstr("file.open")));
}

TEST_F(FileStoreTest, LongerSchemeFileGivesItsFirstRecords) {
    testsupport::writeDeviceFile(scheme.sz, std::string(kThreeRecordBytes.begin(), kThreeRecordBytes.end()));
    KeyVal records[2] = {};
    // Two records ask for 16 of the 24 bytes. The size check compares the bytes read with the
    // bytes asked for, not with the file length, so the rest is no error.
    EXPECT_EQ(keyValFromFile(scheme.sz, records, 2), SNS_SUCCESS);
    EXPECT_EQ(records[1].key, 2337u);
    EXPECT_EQ(records[1].value, -1);
}

// A failed open does not end keyValFromFile at once: the size check still runs, with nSize at -1,
// so one failure leaves two entries in the log.
TEST_F(FileStoreTest, UnreadableSchemeFileReportsOpenAndSizeChecks) {
    struct Case {
        const char* name;
        bool inject;  // an open fault on an existing file instead of a missing file
    } cases[] = {{"missing", false}, {"open fault", true}};
    // The order of the cases matters: "missing" relies on no scheme file having been created yet,
    // and the second case writes one that stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::clearErrorLog();
        if (c.inject) {
            testsupport::writeDeviceFile(scheme.sz, std::string(kThreeRecordBytes.begin(), kThreeRecordBytes.end()));
            host::fileFailOpen(scheme.sz);
        }
        KeyVal records[3] = {{1, 11}, {2, 22}, {3, 33}};
        EXPECT_EQ(keyValFromFile(scheme.sz, records, 3), -1);
        // With nothing read, the preset records must survive from the first key to the last value.
        EXPECT_EQ(records[0].key, 1u);
        EXPECT_EQ(records[2].value, 33);
        std::string log = errorLog();
        const std::string openCheck =
            "[sensor assert] file.open(file_name)   ~~~Assertion failed.\n"
            "[sensor assert] file_name(/mnt/mtd/code/config_file/sensor1.cfg)\n";
        const std::string sizeCheck =
            "[sensor assert] nSize == sizeof(KeyVal)*p_nKeyValNum   ~~~Assertion failed.\n"
            "[sensor assert] file_name(/mnt/mtd/code/config_file/sensor1.cfg) nSize(-1) "
            "sizeof(KeyVal) = 8, p_nKeyValNum(3)\n";
        // These are assertions because the order test below needs both texts: if the size check
        // were absent, find would return npos, the largest value, and the comparison would pass
        // for no reason.
        ASSERT_THAT(log, HasSubstr(openCheck));
        ASSERT_THAT(log, HasSubstr(sizeCheck));
        EXPECT_LT(log.find(openCheck), log.find(sizeCheck));
        host::fileClearFaults();
    }
}

// A save that cannot complete returns -1, reports its check and leaves the old
// file byte for byte as it was (or absent when there was none); no temporary
// file stays behind.
TEST_F(FileStoreTest, FailedSchemeSaveKeepsTheOldFile) {
    KeyVal records[3] = {{34, 50}, {2337, -1}, {49, 0}};
    // Write and open faults are aimed at this name, since the save writes here and touches the
    // scheme file only by the final rename.
    const std::string temp = std::string(scheme.sz) + ".tmp";
    // One record, {34, 7}, which differs in both length and value from the new image, so even a
    // partial overwrite would be noticed.
    const std::string oldImage = bytes({0x22, 0, 0, 0, 0x07, 0, 0, 0});
    // The detail line names the scheme file, although the file that could not be opened is the
    // temporary one.
    const char* const kOpenCheck =
        "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)   ~~~Assertion failed.\n"
        "[sensor assert] file_name(/mnt/mtd/code/config_file/sensor1.cfg)\n";
    const char* const kRenameCheck =
        "SensorFsOps::rename(szTempName, file_name)   ~~~Assertion failed.\n"
        "[sensor assert] file_name(/mnt/mtd/code/config_file/sensor1.cfg)\n";
    struct Case {
        const char* name;
        // Stored as a function so that the fault is armed inside the loop, after the starting
        // files are in place.
        std::function<void()> fault;
        // Null for the cases where just the size check is looked for. A limit of 12 bytes, for
        // example, stops the write after one and a half records, giving nSize(12) against the
        // expected 24.
        const char* check;       // condition and detail expected in the log
        const char* sizeDetail;  // detail of the size check, or null when the write was whole
    } cases[] = {
        {"open fails", [&] { host::fileFailOpen(temp); }, kOpenCheck,
         "nSize(-1) sizeof(KeyVal) = 8, p_nKeyValNum(3)\n"},
        {"write stops after 12 bytes", [&] { host::fileWriteLimit(temp, 12); }, nullptr,
         "nSize(12) sizeof(KeyVal) = 8, p_nKeyValNum(3)\n"},
        {"disk full", [] { host::fileDiskFull(true); }, nullptr, "nSize(0) sizeof(KeyVal) = 8, p_nKeyValNum(3)\n"},
        {"rename never happens", [&] { host::fileRenameNever(scheme.sz); }, kRenameCheck, nullptr},
    };
    // Both starting states are needed: a failed save must neither damage an existing file nor
    // leave a new one where there was none.
    for (bool bOldFile : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bOldFile ? ", over an old file" : ", no old file"));
            testsupport::clearErrorLog();
            // Clears away the scheme file of the previous round, which would otherwise spoil the
            // rounds that start without one.
            std::remove(testsupport::hostPath(scheme.sz).c_str());
            if (bOldFile) testsupport::writeDeviceFile(scheme.sz, oldImage);
            // Armed after the old file is written, so that the setup itself does not run under the
            // fault.
            c.fault();

            EXPECT_EQ(keyValToFile(scheme.sz, records, 3), -1);
            std::string log = errorLog();
            if (c.check != nullptr) {
                EXPECT_THAT(log, HasSubstr(c.check));
            }
            if (c.sizeDetail != nullptr) {
                EXPECT_THAT(log, HasSubstr("nSize == sizeof(KeyVal)*p_nKeyValSum   ~~~Assertion failed.\n"));
                EXPECT_THAT(log, HasSubstr(c.sizeDetail));
            } else {
                // When the rename fails, the write was already complete, so a size entry would be
                // a false report.
                EXPECT_THAT(log, Not(HasSubstr("nSize ==")));
            }
            // Existence must be the same as before the call, in both starting states.
            EXPECT_EQ(testsupport::deviceFileExists(scheme.sz), bOldFile);
            if (bOldFile) {
                EXPECT_EQ(testsupport::readDeviceFile(scheme.sz), oldImage);
            }
            EXPECT_FALSE(testsupport::deviceFileExists(temp));
            // Faults stay armed until cleared; without this the next case would run with two of
            // them.
            host::fileClearFaults();
        }
    }
}

// The missing directory of a scheme file: the open check, and nothing created.
TEST_F(FileStoreTest, SchemeSaveIntoMissingDirectoryFails) {
    Path lost("/mnt/mtd/code/no_such_dir/sensor0.cfg");
    KeyVal records[1] = {{34, 50}};
    EXPECT_EQ(keyValToFile(lost.sz, records, 1), -1);
    EXPECT_THAT(errorLog(),
                HasSubstr("file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)   ~~~Assertion failed.\n"
                          "[sensor assert] file_name(/mnt/mtd/code/no_such_dir/sensor0.cfg)\n"));
    // Looks for the directory rather than the file, to show that a save does not create missing
    // parents.
    EXPECT_FALSE(testsupport::deviceFileExists("/mnt/mtd/code/no_such_dir"));
}

// A save goes to a temporary file beside the scheme file whose name begins with
// "sensor": while the write is under way the scheme file keeps its old content,
// and a leftover of a save that never finished is neither read back nor kept by
// the deletion of the scheme files.
TEST_F(FileStoreTest, SchemeSaveGoesThroughATemporaryFileBesideIt) {
    const std::string temp = std::string(scheme.sz) + ".tmp";
    KeyVal oldRecords[2] = {{34, 7}, {49, 8}};
    KeyVal newRecords[2] = {{34, 50}, {49, 0}};
    ASSERT_EQ(keyValToFile(scheme.sz, oldRecords, 2), SNS_SUCCESS);
    const std::vector<uint8_t> oldImage = testsupport::readDeviceBytes(scheme.sz);

    // Stops the save after 12 of its 16 bytes, one record and the key of the next, so that the
    // half-written state can be examined from this thread.
    host::fileHoldWrites(temp, 12);
    int nResult = 1;
    // The save needs its own thread because it blocks while held. nResult is shared by reference
    // and must not be read before the join.
    std::thread saver([&] { nResult = keyValToFile(scheme.sz, newRecords, 2); });
    bool bHeld = host::fileWaitUntilWriteHeld(5000);
    // An expectation and not an assertion: returning here would destroy a thread that is still
    // joinable, which ends the whole program.
    EXPECT_TRUE(bHeld);
    KeyVal back[2] = {};
    // Without a held write the state of the two files is a matter of timing, so these checks are
    // skipped.
    if (bHeld) {
        EXPECT_EQ(testsupport::readDeviceBytes(scheme.sz), oldImage);
        EXPECT_EQ(testsupport::readDeviceBytes(temp).size(), 12u);
        // Reading while the save is stopped also shows that a reader gets the old records without
        // waiting for the writer.
        EXPECT_EQ(keyValFromFile(scheme.sz, back, 2), SNS_SUCCESS);
        EXPECT_EQ(back[0].value, 7);
    }
    // Must come before the join, since a saver that is still held would never finish.
    host::fileReleaseWrites();
    saver.join();
    EXPECT_EQ(nResult, SNS_SUCCESS);
    EXPECT_EQ(testsupport::readDeviceBytes(scheme.sz).size(), 16u);
    EXPECT_FALSE(testsupport::deviceFileExists(temp));
    EXPECT_EQ(keyValFromFile(scheme.sz, back, 2), SNS_SUCCESS);
    EXPECT_EQ(back[0].value, 50);

    // A leftover of a killed save: the next save empties and replaces it, the
    // scheme file is read as it is, and the deletion command removes a leftover.
    testsupport::writeDeviceFile(temp, "garbage");
    EXPECT_EQ(keyValFromFile(scheme.sz, back, 2), SNS_SUCCESS);
    EXPECT_EQ(back[0].value, 50);
    EXPECT_EQ(keyValToFile(scheme.sz, oldRecords, 2), SNS_SUCCESS);
    // Equality with the whole old image shows that none of the leftover's bytes ended up in the
    // scheme file.
    EXPECT_EQ(testsupport::readDeviceBytes(scheme.sz), oldImage);
    EXPECT_FALSE(testsupport::deviceFileExists(temp));
    testsupport::writeDeviceFile(temp, "garbage");
    // The version file lies in the same directory but starts with "sns", so the pattern "sensor*"
    // must pass it by.
    testsupport::writeDeviceFile("/mnt/mtd/code/config_file/snsversion.cfg", bytes({8, 0, 0, 0}));
    // The pattern matches both sensor1.cfg and sensor1.cfg.tmp. A temporary name that did not
    // begin with "sensor" would outlive this command.
    sy_system("rm -rf /mnt/mtd/code/config*/sensor*", 30);
    EXPECT_FALSE(testsupport::deviceFileExists(temp));
    EXPECT_FALSE(testsupport::deviceFileExists(scheme.sz));
    EXPECT_TRUE(testsupport::deviceFileExists("/mnt/mtd/code/config_file/snsversion.cfg"));
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));
}

TEST_F(FileStoreTest, VersionFileIsFourLittleEndianBytes) {
    EXPECT_EQ(setVersion(8), SNS_SUCCESS);
    EXPECT_EQ(testsupport::readDeviceFile(kVersionFile), bytes({0x08, 0x00, 0x00, 0x00}));
    u32 version = 0;
    EXPECT_EQ(getVersion(&version), SNS_SUCCESS);
    EXPECT_EQ(version, 8u);

    // Four different bytes fix the order completely: 0x01020304 is stored as 04 03 02 01, whereas
    // 8 alone shows just the place of the lowest byte.
    EXPECT_EQ(setVersion(0x01020304), SNS_SUCCESS);
    EXPECT_EQ(testsupport::readDeviceFile(kVersionFile), bytes({0x04, 0x03, 0x02, 0x01}));

    // From a longer file the first four bytes are taken.
    testsupport::writeDeviceFile(kVersionFile, bytes({0x07, 0x00, 0x00, 0x00, 0x09, 0x09}));
    EXPECT_EQ(getVersion(&version), SNS_SUCCESS);
    EXPECT_EQ(version, 7u);
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));
}

// Anything short of four readable bytes is a failure. The open fault case has four good bytes, so
// its -1 can come from the open alone.
TEST_F(FileStoreTest, UnreadableVersionFileFails) {
    struct Case {
        const char* name;
        bool exists;
        std::string content;
        bool openFault;
    } cases[] = {
        {"missing", false, "", false},
        {"empty", true, "", false},
        {"three bytes", true, bytes({0x08, 0x00, 0x00}), false},
        {"open fault", true, bytes({0x08, 0x00, 0x00, 0x00}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case, so that each case sets up its own state.
        std::remove(testsupport::hostPath(kVersionFile).c_str());
        if (c.exists) testsupport::writeDeviceFile(kVersionFile, c.content);
        if (c.openFault) host::fileFailOpen(kVersionFile);
        // The value is not looked at after the failed call, so the test makes no promise about
        // what version then holds.
        u32 version = 99;
        EXPECT_EQ(getVersion(&version), -1);
        host::fileClearFaults();
    }
    // loadFromFile and getVersion report nothing themselves.
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));
}

// Every failed version save returns -1, reports its check and keeps the old 4 bytes.
TEST_F(FileStoreTest, UnwritableVersionFileFailsAndKeepsTheOldOne) {
    // As with scheme files, the data goes to a temporary file first, so the open and write faults
    // target that name and the rename fault targets the final one.
    const std::string temp = std::string(kVersionFile) + ".tmp";
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* check;
    } cases[] = {
        {"open fails", [&] { host::fileFailOpen(temp); },
         "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)   ~~~Assertion failed.\n"
         "[sensor assert] file_name(/mnt/mtd/code/config_file/snsversion.cfg)\n"},
        {"disk full", [] { host::fileDiskFull(true); },
         "file_len == (nSize=file.write(data, file_len))   ~~~Assertion failed.\n[sensor assert] file_len(4)\n"},
        {"short write", [&] { host::fileWriteLimit(temp, 2); },
         "file_len == (nSize=file.write(data, file_len))   ~~~Assertion failed.\n[sensor assert] file_len(4)\n"},
        {"rename never happens", [] { host::fileRenameNever(kVersionFile); },
         "SensorFsOps::rename(szTempName, file_name)   ~~~Assertion failed.\n"
         "[sensor assert] file_name(/mnt/mtd/code/config_file/snsversion.cfg)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::clearErrorLog();
        // The old version 7 differs from the 8 being saved, which tells a kept file from a
        // replaced one.
        testsupport::writeDeviceFile(kVersionFile, bytes({0x07, 0x00, 0x00, 0x00}));
        c.fault();
        EXPECT_EQ(setVersion(8), -1);
        // Cleared before the file is read back, so that the checks below see the file and not the
        // fault.
        host::fileClearFaults();
        EXPECT_THAT(errorLog(), HasSubstr(c.check));
        EXPECT_EQ(testsupport::readDeviceFile(kVersionFile), bytes({0x07, 0x00, 0x00, 0x00}));
        EXPECT_FALSE(testsupport::deviceFileExists(temp));
        u32 version = 0;
        // Reads through the library as well, to show that the version is still usable after the
        // failed save.
        EXPECT_EQ(getVersion(&version), SNS_SUCCESS);
        EXPECT_EQ(version, 7u);
    }
}

// loadFromFile succeeds only if the full count could be read, and then returns that count; a
// shorter file gives -1, not a partial count.
TEST_F(FileStoreTest, LoadReadsExactlyTheCountAsked) {
    const char path[] = "/hd1/moduleConfig/sensorConfig/style/six.xml";
    testsupport::writeDeviceFile(path, "abcdef");
    char buffer[16];
    memset(buffer, 'x', sizeof(buffer));

    EXPECT_EQ(loadFromFile(path, buffer, 10), -1);
    // Refilled because the failed read of 10 bytes from a 6-byte file may have changed the buffer,
    // and the next check depends on the 'x' bytes behind the data.
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(loadFromFile(path, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 6), "abcdxx");  // no terminating zero added
    EXPECT_EQ(loadFromFile(path, buffer, 6), 6);
    // A count of zero on a file that opens is a success that returns 0, distinct from the -1 of a
    // failure.
    EXPECT_EQ(loadFromFile(path, buffer, 0), 0);

    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(loadFromFile(path, buffer, -1), -1);  // a negative count moves nothing
    EXPECT_EQ(std::string(buffer, 16), std::string(16, 'x'));

    EXPECT_EQ(loadFromFile("/hd1/moduleConfig/sensorConfig/style/none.xml", buffer, 4), -1);
    host::fileFailOpen(path);
    EXPECT_EQ(loadFromFile(path, buffer, 4), -1);
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));
}

TEST_F(FileStoreTest, LoadPrintsOpenLineInColour37AtDebugLevel) {
    const char path[] = "/tmp/merge_style.xml";
    testsupport::writeDeviceFile(path, "ab");
    char buffer[2];
    // Taking the console also empties it, so the next call returns just what loadFromFile printed.
    takeConsole();
    loadFromFile(path, buffer, 2);
    // Without the debug sign the open line must not appear at all.
    EXPECT_EQ(takeConsole(), "");

    testsupport::setDebugSign("6\n");
    loadFromFile(path, buffer, 2);
    std::string console = takeConsole();
    // rfind with position 0 tests for a prefix. The expected text stops at "line:", so moving code
    // in the source file does not break the test.
    EXPECT_EQ(console.rfind("\033[0m\033[37m[sensor dbg] file:SensorFileStore.cpp fun:loadFromFile line:", 0), 0u);
    EXPECT_THAT(console, HasSubstr("\nopen file:/tmp/merge_style.xml\n\033[0m"));
}

TEST_F(FileStoreTest, FileLengthAndWholeRead) {
    const char path[] = "/hd1/moduleConfig/sensorConfig/style/600.xml";
    std::string content;
    // The letters repeat every 26 bytes, and 600 is not a multiple of 26 (23 * 26 + 2), so a block
    // that is lost, repeated or out of place is likely to show.
    for (int i = 0; i < 600; ++i) content.push_back(static_cast<char>('a' + i % 26));
    testsupport::writeDeviceFile(path, content);

    EXPECT_EQ(getFileLen(path), 600);
    // The extra zero byte ends the text, because loadFromFile adds no terminator and the
    // comparison below reads the buffer as a C string.
    std::vector<char> buffer(601, '\0');
    EXPECT_EQ(loadFromFile(path, buffer.data(), 600), 600);
    EXPECT_EQ(std::string(buffer.data()), content);
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));
}

// Unlike loadFromFile, getFileLen logs a check when the open fails, and it returns 0 instead of
// -1.
TEST_F(FileStoreTest, LengthOfUnopenableFileIsZeroWithCheck) {
    const char missing[] = "/hd1/moduleConfig/sensorConfig/style/none.xml";
    takeConsole();
    EXPECT_EQ(getFileLen(missing), 0);
    std::string console = takeConsole();
    EXPECT_THAT(console, HasSubstr("\033[0m\033[31mfile_name(/hd1/moduleConfig/sensorConfig/style/none.xml)\033[0m"));
    // This detail has no line feed of its own; the logger ends the entry.
    EXPECT_THAT(errorLog(), HasSubstr("[sensor assert] file.open(file_name)   ~~~Assertion failed.\n[sensor assert] "
                                      "file_name(/hd1/moduleConfig/sensorConfig/style/none.xml)\n"));

    const char present[] = "/hd1/moduleConfig/sensorConfig/style/five.xml";
    testsupport::writeDeviceFile(present, "12345");
    host::fileFailOpen(present);
    // The file holds 5 bytes, yet the result is 0: the length depends on the file being opened.
    EXPECT_EQ(getFileLen(present), 0);
}

TEST_F(FileStoreTest, SaveWritesWholeDataAndReportsCount) {
    Path path("/tmp/merge_style.xml");
    // The old content is longer than the new, so any of its 100 bytes left behind would show.
    testsupport::writeDeviceFile(path.sz, std::string(100, 'o'));
    char data[] = "<style>x</style>";
    // 16 is the length of the text without its terminator, so no zero byte reaches the file.
    EXPECT_EQ(saveToFile(path.sz, data, 16), 16);
    EXPECT_EQ(testsupport::readDeviceFile(path.sz), "<style>x</style>");
    // Saving zero bytes still truncates, which leaves an existing but empty file.
    EXPECT_EQ(saveToFile(path.sz, data, 0), 0);
    EXPECT_EQ(testsupport::readDeviceFile(path.sz), "");
    EXPECT_FALSE(testsupport::deviceFileExists(kErrorLog));
}

// saveToFile writes straight to the named file, with no temporary copy, so a short write loses the
// old content. The two failures also differ in result: a short write returns the bytes written, a
// failed open returns -1.
TEST_F(FileStoreTest, SaveFailuresAreReportedAsChecks) {
    Path path("/tmp/merge_style.xml");
    char data[] = "0123456789";

    host::fileWriteLimit(path.sz, 4);
    // The limit lets 4 of 10 bytes through. A caller has to compare the result with the length it
    // asked for, since testing for a negative value would miss this.
    EXPECT_EQ(saveToFile(path.sz, data, 10), 4);
    EXPECT_EQ(testsupport::readDeviceFile(path.sz), "0123");
    EXPECT_THAT(errorLog(),
                HasSubstr("[sensor assert] file_len == (nSize=file.write(data, file_len))   ~~~Assertion failed.\n"
                          "[sensor assert] file_len(10)\n"));
    EXPECT_THAT(errorLog(), Not(HasSubstr("file.open")));
    host::fileClearFaults();

    testsupport::clearErrorLog();
    host::fileFailOpen(path.sz);
    EXPECT_EQ(saveToFile(path.sz, data, 10), -1);
    std::string log = errorLog();
    EXPECT_THAT(
        log, HasSubstr("[sensor assert] file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)   ~~~Assertion "
                       "failed.\n[sensor assert] file_name(/tmp/merge_style.xml)\n"));
    // The write check is reported after the failed open too, so this failure leaves two entries.
    EXPECT_THAT(log, HasSubstr("file_len == (nSize=file.write(data, file_len))"));
    // A failed open does not truncate, so the 4 bytes of the previous save are still there.
    EXPECT_EQ(testsupport::readDeviceFile(path.sz), "0123");
    host::fileClearFaults();

    // A negative count writes nothing.
    EXPECT_EQ(saveToFile(path.sz, data, -1), 0);
    // The file is opened with truncation before the count matters, so the call returns 0 but the
    // old "0123" is gone.
    EXPECT_EQ(testsupport::readDeviceFile(path.sz), "");
}
