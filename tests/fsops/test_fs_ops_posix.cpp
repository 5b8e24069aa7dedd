// Tests of the device build's file-system operations (POSIX calls on the paths as
// given), on their own: no host platform, plain paths in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/SensorFsOps.h"

namespace fs = std::filesystem;

// fsync as the operations call it: the link wraps it (-Wl,--wrap=fsync), so
// each call is recorded, with whether its descriptor is a directory, and a
// failure can be injected. The tests run on one thread.
struct FsyncCall {
    int nFd;
    bool bDirectory;
    bool operator==(const FsyncCall& o) const { return nFd == o.nFd && bDirectory == o.bDirectory; }
};
static std::vector<FsyncCall> g_vecFsyncCalls;
static bool g_bFsyncFails = false;

extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
    struct stat st = {};
    g_vecFsyncCalls.push_back({fd, fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)});
    if (g_bFsyncFails) {
        errno = EIO;
        return -1;
    }
    return __real_fsync(fd);
}

namespace {

class PosixFsOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sensorfsops.XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(nullptr, mkdtemp(buf.data()));
        m_strDir = buf.data();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }

    std::string path(const char* name) const { return m_strDir + "/" + name; }
    void write(const char* name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << content;
    }
    std::string read(const char* name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string m_strDir;
};

TEST_F(PosixFsOpsTest, ExistsRenameAndRemove) {
    write("new", "new");
    write("old", "old");
    EXPECT_TRUE(SensorFsOps::exists(path("old").c_str()));
    EXPECT_TRUE(SensorFsOps::exists(m_strDir.c_str()));
    EXPECT_FALSE(SensorFsOps::exists(path("missing").c_str()));
    EXPECT_FALSE(SensorFsOps::exists(""));

    EXPECT_TRUE(SensorFsOps::rename(path("new").c_str(), path("old").c_str()));
    EXPECT_EQ("new", read("old"));
    EXPECT_FALSE(fs::exists(path("new")));
    EXPECT_FALSE(SensorFsOps::rename(path("new").c_str(), path("old").c_str()));  // the source is gone
    EXPECT_EQ("new", read("old"));

    EXPECT_TRUE(SensorFsOps::remove(path("old").c_str()));
    EXPECT_FALSE(fs::exists(path("old")));
    EXPECT_TRUE(SensorFsOps::remove(path("old").c_str()));  // never there: gone all the same
    EXPECT_FALSE(SensorFsOps::remove(m_strDir.c_str()));    // a directory is not removed
    EXPECT_TRUE(fs::exists(m_strDir));
}

TEST_F(PosixFsOpsTest, SyncDirAndFlush) {
    EXPECT_TRUE(SensorFsOps::syncDir(m_strDir.c_str()));
    EXPECT_FALSE(SensorFsOps::syncDir(path("missing").c_str()));
    write("file", "");
    EXPECT_FALSE(SensorFsOps::syncDir(path("file").c_str()));  // not a directory

    FILE* file = fopen(path("f").c_str(), "wb");
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(3u, fwrite("abc", 1, 3, file));
    EXPECT_EQ("", read("f"));  // still in the stream's buffer
    EXPECT_TRUE(SensorFsOps::flush(file));
    EXPECT_EQ("abc", read("f"));
    fclose(file);
    EXPECT_FALSE(SensorFsOps::flush(nullptr));
}

// Each flush and each directory sync reaches the medium through exactly one
// fsync, of the stream's descriptor or of the directory; a failing fsync is
// the operation's failure.
TEST_F(PosixFsOpsTest, FlushAndSyncDirEachCallFsyncOnce) {
    for (bool bFails : {false, true}) {
        SCOPED_TRACE(bFails ? "fsync fails" : "fsync succeeds");
        g_bFsyncFails = bFails;
        FILE* file = fopen(path("f").c_str(), "wb");
        ASSERT_NE(nullptr, file);
        ASSERT_EQ(3u, fwrite("abc", 1, 3, file));
        g_vecFsyncCalls.clear();
        EXPECT_EQ(!bFails, SensorFsOps::flush(file));
        EXPECT_EQ(std::vector<FsyncCall>({{fileno(file), false}}), g_vecFsyncCalls);
        fclose(file);

        g_vecFsyncCalls.clear();
        EXPECT_EQ(!bFails, SensorFsOps::syncDir(m_strDir.c_str()));
        ASSERT_EQ(1u, g_vecFsyncCalls.size());
        EXPECT_TRUE(g_vecFsyncCalls[0].bDirectory);
    }
    g_bFsyncFails = false;
}

}  // namespace
