// Tests of the library's file-system operations in the host build: every device
// path lands under the device root, and the injected rename fault still applies.
#include <gtest/gtest.h>

#include <string>

#include "DeviceRoot.h"
#include "HostControls.h"
#include "ZTFile.h"
#include "files/SensorFsOps.h"

using testsupport::deviceFileExists;
using testsupport::readDeviceFile;
using testsupport::writeDeviceFile;

namespace {

class FsOpsTest : public testsupport::DeviceRootTest {};

TEST_F(FsOpsTest, ExistsLooksUnderTheDeviceRootOnly) {
    writeDeviceFile("/tmp/a", "x");
    EXPECT_TRUE(SensorFsOps::exists("/tmp/a"));
    EXPECT_TRUE(SensorFsOps::exists("/mnt/mtd/sign"));  // a directory counts
    EXPECT_FALSE(SensorFsOps::exists("/tmp/missing"));
    EXPECT_FALSE(SensorFsOps::exists(""));
    EXPECT_FALSE(SensorFsOps::exists(nullptr));
    // The file's host path is itself taken as a device path, under the root again.
    EXPECT_FALSE(SensorFsOps::exists(testsupport::hostPath("/tmp/a").c_str()));
}

TEST_F(FsOpsTest, RenameReplacesTheTargetUnderTheRootUnlessTheFaultBlocksIt) {
    writeDeviceFile("/tmp/new", "new");
    writeDeviceFile("/tmp/old", "old");
    host::fileRenameNever("/tmp/old");
    EXPECT_FALSE(SensorFsOps::rename("/tmp/new", "/tmp/old"));
    EXPECT_EQ("old", readDeviceFile("/tmp/old"));
    EXPECT_EQ("new", readDeviceFile("/tmp/new"));

    host::fileClearFaults();
    EXPECT_TRUE(SensorFsOps::rename("/tmp/new", "/tmp/old"));
    EXPECT_EQ("new", readDeviceFile("/tmp/old"));
    EXPECT_FALSE(deviceFileExists("/tmp/new"));
    EXPECT_FALSE(SensorFsOps::rename("/tmp/new", "/tmp/old"));  // the source is gone
    EXPECT_EQ("new", readDeviceFile("/tmp/old"));
}

TEST_F(FsOpsTest, RemoveSyncDirAndFlushWorkUnderTheRoot) {
    writeDeviceFile("/tmp/gone", "x");
    EXPECT_TRUE(SensorFsOps::remove("/tmp/gone"));
    EXPECT_FALSE(deviceFileExists("/tmp/gone"));
    EXPECT_TRUE(SensorFsOps::remove("/tmp/gone"));       // never there: gone all the same
    EXPECT_FALSE(SensorFsOps::remove("/mnt/mtd/sign"));  // a directory is not removed
    EXPECT_TRUE(deviceFileExists("/mnt/mtd/sign"));

    EXPECT_TRUE(SensorFsOps::syncDir("/mnt/mtd/code/config_file"));
    EXPECT_FALSE(SensorFsOps::syncDir("/nodir"));

    ZTFile file;
    char data[] = "abc";
    ASSERT_NE(0, file.open("/tmp/f", ZTFile::modeWrite | ZTFile::modeTruncate));
    ASSERT_EQ(3, file.write(data, 3));
    EXPECT_EQ("", readDeviceFile("/tmp/f"));  // still in the stream's buffer
    EXPECT_TRUE(SensorFsOps::flush(file.getFileHandle()));
    EXPECT_EQ("abc", readDeviceFile("/tmp/f"));
    file.close();
    EXPECT_FALSE(SensorFsOps::flush(nullptr));
}

}  // namespace
