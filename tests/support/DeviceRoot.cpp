// Test fixtures: temporary device roots and small file helpers.
#include "DeviceRoot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostControls.h"
#include "SensorLog.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {
std::string g_strProcessTemp;
bool g_bOwnsProcessTemp = false;
const char* const kTempEnv = "SENSOR_TEST_TMPDIR";
}  // namespace

// Death tests re-run the program in a child: the child inherits the parent's
// directory through the environment, so both see the same device roots.
const std::string& processTempDir() {
    if (g_strProcessTemp.empty()) {
        const char* inherited = getenv(kTempEnv);
        if (inherited != nullptr && *inherited != '\0') {
            g_strProcessTemp = inherited;
            return g_strProcessTemp;
        }
        std::string error;
        g_strProcessTemp = host::makeTempDirectory("sensortest", error);
        if (g_strProcessTemp.empty()) {
            fprintf(stderr, "%s\n", error.c_str());
            abort();
        }
        g_bOwnsProcessTemp = true;
        setenv(kTempEnv, g_strProcessTemp.c_str(), 1);
    }
    return g_strProcessTemp;
}

bool ownsProcessTempDir() { return g_bOwnsProcessTemp; }

std::string hostPath(const std::string& devicePath) { return host::hostPath(devicePath); }

void writeDeviceFile(const std::string& devicePath, const std::string& content) {
    std::string path = hostPath(devicePath);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool deviceFileExists(const std::string& devicePath) { return fs::exists(hostPath(devicePath)); }

std::string readDeviceFile(const std::string& devicePath) {
    std::ifstream in(hostPath(devicePath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<uint8_t> readDeviceBytes(const std::string& devicePath) {
    std::string s = readDeviceFile(devicePath);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void setDebugSign(const std::string& content) { writeDeviceFile("/mnt/mtd/sign/Debug.sign", content); }

void removeDebugSign() { fs::remove(hostPath("/mnt/mtd/sign/Debug.sign")); }

void DeviceRootTest::SetUp() {
    // Named after the test, so a death test's child works in its parent's root.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    m_strRoot = processTempDir() + "/" + name;
    if (ownsProcessTempDir()) {
        std::error_code ec;
        fs::remove_all(m_strRoot, ec);
    }
    std::string error;
    if (!host::makeCameraDirectories(m_strRoot, error)) ADD_FAILURE() << error;
    host::setDeviceRoot(m_strRoot);
    host::resetSimulation();
#ifdef SENSOR_COMPARE_RECORD
    resumeCaseTrace();
#endif
    host::setWaitScale(0);
    g_nDebugLevel = 1;
    g_bEnAssert = false;
}

void DeviceRootTest::TearDown() {
#ifdef SENSOR_COMPARE_RECORD
    recordDeviceRoot(m_strRoot);
#endif
    host::fileReleaseWrites();
    host::resetSimulation();
    std::error_code ec;
    if (ownsProcessTempDir()) fs::remove_all(m_strRoot, ec);
}

}  // namespace testsupport
