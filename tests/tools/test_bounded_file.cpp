// The tools' bounded reading of the files they are pointed at.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "BoundedFile.h"
#include "DeviceRoot.h"

namespace {

using boundedfile::readRegularFile;

class BoundedFileTest : public testsupport::DeviceRootTest {
protected:
    std::string path(const std::string& p_strName) const { return m_strRoot + "/" + p_strName; }
};

TEST_F(BoundedFileTest, ReadsARegularFileUpToTheLimitWhole) {
    testsupport::writeDeviceFile("/a.bin", std::string("ab\0cd", 5));
    testsupport::writeDeviceFile("/empty", "");
    std::string bytes, error;
    ASSERT_TRUE(readRegularFile(path("a.bin"), 5, bytes, error)) << error;
    EXPECT_EQ(std::string("ab\0cd", 5), bytes);
    EXPECT_EQ("", error);
    ASSERT_TRUE(readRegularFile(path("empty"), 0, bytes, error)) << error;
    EXPECT_EQ("", bytes);
}

TEST_F(BoundedFileTest, RefusesWhatIsNoRegularFileOrTooLargeNamingTheFile) {
    testsupport::writeDeviceFile("/big", std::string(6, 'x'));
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sockPath = path("sock");
    ASSERT_LT(sockPath.size(), sizeof address.sun_path);
    memcpy(address.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, symlink("/dev/zero", path("zero").c_str()));

    const struct {
        std::string file;
        std::string why;
    } cases[] = {
        {path("big"), "6 bytes, more than the 5 a file may hold"},
        {path("fifo"), "not a regular file"},  // returns at once: no writer is waited for
        {path("sock"), "No such device or address"},
        {path("zero"), "not a regular file"},
        {m_strRoot, "not a regular file"},
        {path("missing"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string bytes = "left over", error;
        EXPECT_FALSE(readRegularFile(c.file, 5, bytes, error)) << c.file;
        EXPECT_EQ(c.file + ": " + c.why, error);
        EXPECT_EQ("", bytes) << c.file;
    }
    close(sock);
}

}  // namespace
