// Test main: runs only inside a temporary device root, never against the machine's own paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "DeviceRoot.h"
#include "HostControls.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string& temp = testsupport::processTempDir();
    host::setDeviceRoot(temp + "/root-main");
    std::filesystem::create_directories(temp + "/root-main");
    std::string root = host::deviceRoot();
    if (root.empty() || root == "/" || root.compare(0, temp.size(), temp) != 0) {
        fprintf(stderr, "refusing to run: the device root (%s) is not a temporary directory\n", root.c_str());
        return 2;
    }
#ifdef SENSOR_COMPARE_RECORD
    testsupport::installCaseRecorder(argv[0]);
#endif
    int rc = RUN_ALL_TESTS();
    if (testsupport::ownsProcessTempDir()) {
        std::error_code ec;
        std::filesystem::remove_all(temp, ec);
    }
    return rc;
}
