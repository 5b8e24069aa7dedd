// The comparison recorder: with SENSOR_COMPARE_RECORD built in and
// SENSOR_COMPARE_DIR set, every test case leaves one record file,
// $SENSOR_COMPARE_DIR/<program>/<suite>.<case>, holding what the library did in
// it: what it wrote to standard output (the texts the test captured included),
// every host trace event (ISP calls with their words, video notifications,
// waits) and the files of the device roots (the error log among them), each
// path and content. The process's temporary directory is written as "<tmp>".
// A reset of the host simulation drops the trace listener: the device root
// fixture installs it again after its reset (resumeCaseTrace).
// scripts/compare-outputs.sh compares the records of two builds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceRoot.h"
#include "HostControls.h"
#include "StdoutCapture.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string g_strDir;
std::string g_strCase;
std::string g_strTrace;
std::string g_strCaptured;
std::string g_strFiles;
int g_nSavedStdout = -1;

std::string withoutTemp(std::string p_strText) {
    const std::string& temp = processTempDir();
    for (size_t at = p_strText.find(temp); !temp.empty() && at != std::string::npos; at = p_strText.find(temp, at + 5))
        p_strText.replace(at, temp.size(), "<tmp>");
    return p_strText;
}

// Events come from the sensor thread too.
std::mutex g_objTraceMutex;

void onEvent(const host::TraceEvent& p_stEvent) {
    const std::string line = host::formatEvent(p_stEvent) + "\n";
    std::lock_guard<std::mutex> lock(g_objTraceMutex);
    g_strTrace += line;
}

void onCaptured(const std::string& p_strText) { g_strCaptured += p_strText + "\n== capture end\n"; }

std::string readAll(const std::string& p_strPath) {
    std::ifstream in(p_strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CaseRecorder : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& p_objInfo) override {
        g_strCase = std::string(p_objInfo.test_suite_name()) + "." + p_objInfo.name();
        std::replace(g_strCase.begin(), g_strCase.end(), '/', '_');
        g_strTrace.clear();
        g_strCaptured.clear();
        g_strFiles.clear();
        host::setTraceListener(&onEvent);
        g_pfnCaptureObserver = &onCaptured;
        fflush(stdout);
        const std::string out = g_strDir + "/" + g_strCase + ".stdout";
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        g_nSavedStdout = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        fflush(stdout);
        if (g_nSavedStdout >= 0) {
            dup2(g_nSavedStdout, STDOUT_FILENO);
            ::close(g_nSavedStdout);
            g_nSavedStdout = -1;
        }
        host::setTraceListener(nullptr);
        g_pfnCaptureObserver = nullptr;
        std::lock_guard<std::mutex> lock(g_objTraceMutex);
        recordDeviceRoot(processTempDir() + "/root-main");
        const std::string out = g_strDir + "/" + g_strCase + ".stdout";
        std::string record = "== stdout\n" + withoutTemp(readAll(out)) + "\n== captured\n" +
                             withoutTemp(g_strCaptured) + "== trace\n" + g_strTrace + g_strFiles;
        fs::remove(out);
        std::ofstream(g_strDir + "/" + g_strCase, std::ios::binary | std::ios::trunc) << record;
    }
};

}  // namespace

void installCaseRecorder(const char* p_szProgram) {
    const char* dir = getenv("SENSOR_COMPARE_DIR");
    if (dir == nullptr || *dir == '\0') return;
    g_strDir = std::string(dir) + "/" + fs::path(p_szProgram).filename().string();
    std::error_code ec;
    fs::create_directories(g_strDir, ec);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseRecorder());
}

void resumeCaseTrace() {
    if (!g_strDir.empty()) host::setTraceListener(&onEvent);
}

void recordDeviceRoot(const std::string& p_strRoot) {
    if (g_strDir.empty()) return;
    std::error_code ec;
    std::vector<std::string> paths;
    for (fs::recursive_directory_iterator it(p_strRoot, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    g_strFiles += "== files of " + withoutTemp(p_strRoot) + "\n";
    for (const std::string& path : paths) {
        const std::string content = readAll(path);
        g_strFiles += withoutTemp(path) + " " + std::to_string(content.size()) + "\n" + content + "\n";
    }
}

}  // namespace testsupport
