// Test fixtures: temporary device roots and small file helpers.
#include "DeviceRoot.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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
std::atomic<int> g_nRootCounter{0};
}  // namespace

const std::string& processTempDir() {
    if (g_strProcessTemp.empty()) {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sensortest.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        g_strProcessTemp = buf.data();
    }
    return g_strProcessTemp;
}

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

namespace {
int g_nSavedStdout = -1;
std::string g_strCaptureFile;
}  // namespace

void StdoutCapture::start() {
    fflush(stdout);
    g_strCaptureFile = processTempDir() + "/stdout." + std::to_string(getpid()) + ".txt";
    int fd = ::open(g_strCaptureFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    g_nSavedStdout = dup(1);
    dup2(fd, 1);
    ::close(fd);
}

std::string StdoutCapture::stop() {
    fflush(stdout);
    if (g_nSavedStdout >= 0) {
        dup2(g_nSavedStdout, 1);
        ::close(g_nSavedStdout);
        g_nSavedStdout = -1;
    }
    std::ifstream in(g_strCaptureFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void DeviceRootTest::SetUp() {
    m_strRoot = processTempDir() + "/root" + std::to_string(g_nRootCounter++);
    for (const char* dir : {"mnt/mtd/code/config_file", "mnt/mtd/code/factory_setting", "mnt/mtd/sign", "mnt/mtd/log",
                            "hd1/moduleConfig/sensorConfig/style", "hd1/moduleConfig/sensorConfig/styleDiversity",
                            "tmp"}) {
        fs::create_directories(m_strRoot + "/" + dir);
    }
    host::setDeviceRoot(m_strRoot);
    host::resetSimulation();
    host::setWaitScale(0);
    g_nDebugLevel = 1;
    g_bEnAssert = false;
}

void DeviceRootTest::TearDown() {
    host::resetSimulation();
    std::error_code ec;
    fs::remove_all(m_strRoot, ec);
}

}  // namespace testsupport
