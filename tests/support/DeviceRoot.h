// Test fixtures: a fresh temporary device root per test, with the camera's directories.
#ifndef TESTS_SUPPORT_DEVICEROOT_H
#define TESTS_SUPPORT_DEVICEROOT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The per-process temporary directory under which every test's device root lives.
const std::string& processTempDir();

#ifdef SENSOR_COMPARE_RECORD
// The comparison recorder (tests/compare/RecordCases.cpp, built with
// SENSOR_COMPARE_RECORD): records every case's outputs under
// $SENSOR_COMPARE_DIR, and the files of a device root before it goes.
void installCaseRecorder(const char* p_szProgram);
void recordDeviceRoot(const std::string& p_strRoot);
void resumeCaseTrace();
#endif
// True in the process that created that directory (not in a death test's child).
bool ownsProcessTempDir();

// Host path of a device path under the current device root.
std::string hostPath(const std::string& devicePath);
// Writes or reads a whole file given by device path (directories are created).
void writeDeviceFile(const std::string& devicePath, const std::string& content);
bool deviceFileExists(const std::string& devicePath);
std::string readDeviceFile(const std::string& devicePath);
std::vector<uint8_t> readDeviceBytes(const std::string& devicePath);
// Writes the debug switch file ("/mnt/mtd/sign/Debug.sign"); removeDebugSign deletes it.
void setDebugSign(const std::string& content);
void removeDebugSign();

// Fixture: device tree named after the test (camera directories made),
// simulation reset, wait scale 0, no debug switch file. Removed after the test.
class DeviceRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string m_strRoot;
};

}  // namespace testsupport

#endif
