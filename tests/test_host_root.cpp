// The host platform's device root: without one (nothing set, SENSOR_ROOT
// unset) a program stops at its first device path, naming SENSOR_ROOT, rather
// than use the PC's own /mnt/mtd and /hd1; SENSOR_ROOT=/ asks for those.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "DeviceRoot.h"
#include "HostControls.h"
#include "HostFileOps.h"
#include "ZTFile.h"

namespace {

// Back to the default root (SENSOR_ROOT, here unset) in the death test's child.
void withoutRoot() {
    unsetenv("SENSOR_ROOT");
    host::setDeviceRoot("");
}

class HostRootTest : public testsupport::DeviceRootTest {};

TEST_F(HostRootTest, NoRootStopsTheProcessNamingSensorRoot) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            withoutRoot();
            host::hostPath("/mnt/mtd/code/config_file/sensor0.cfg");
        },
        ::testing::ExitedWithCode(2), "no device root: set SENSOR_ROOT");
    EXPECT_EXIT(
        {
            withoutRoot();
            ZTFile file;
            file.open("/mnt/mtd/log/x.log", 1);
        },
        ::testing::ExitedWithCode(2), "SENSOR_ROOT=/ uses this machine's own");
    EXPECT_EXIT(
        {
            withoutRoot();
            host::fileExists("/mnt/mtd/sign/Debug.sign");
        },
        ::testing::ExitedWithCode(2), "SENSOR_ROOT");
}

TEST_F(HostRootTest, WithoutARootTheRootIsEmptyAndRelativePathsStayAsTheyAre) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            withoutRoot();
            const bool ok = host::deviceRoot().empty() && host::hostPath("relative/x") == "relative/x";
            fprintf(stderr, ok ? "as expected\n" : "wrong\n");
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "as expected");
}

TEST_F(HostRootTest, SensorRootGivenOnPurposeIsUsed) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            host::setDeviceRoot("");
            setenv("SENSOR_ROOT", "/", 1);
            const bool machine = host::hostPath("/mnt/mtd/a") == "/mnt/mtd/a" && host::deviceRoot() == "/";
            setenv("SENSOR_ROOT", (m_strRoot + "//").c_str(), 1);
            const bool tree = host::hostPath("/mnt/mtd/a") == m_strRoot + "/mnt/mtd/a";
            fprintf(stderr, machine && tree ? "both\n" : "wrong\n");
            exit(machine && tree ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "both");
}

}  // namespace
