// sensor-lint's private root: never left behind by a clean-up signal, whenever
// it comes, and the roots of runs that died (SIGKILL) swept at the next start,
// with nothing else touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DeviceRoot.h"
#include "TreeFiles.h"

namespace fs = std::filesystem;

namespace {

// A TMPDIR of the test's own, empty.
std::string freshTmpDir(const char* p_szName) {
    const std::string dir = testsupport::processTempDir() + "/" + p_szName;
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    return dir;
}

std::set<std::string> entriesOf(const std::string& p_strDir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(p_strDir)) names.insert(e.path().filename().string());
    return names;
}

// A child that makes, fills and removes roots in a loop, as runs of the checker
// one after another, until a signal ends it; it writes to p_nReady once its
// first root is made.
pid_t startRootLoop(int p_nReady) {
    const pid_t child = fork();
    if (child != 0) return child;
    // A shell starts its background jobs with SIGINT and SIGQUIT ignored, and
    // sensor-lint keeps an ignored signal ignored: the loop takes all four as
    // a run started from a terminal does.
    sigset_t all;
    sigemptyset(&all);
    for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        signal(nSignal, SIG_DFL);
        sigaddset(&all, nSignal);
    }
    sigprocmask(SIG_UNBLOCK, &all, nullptr);
    for (bool bFirst = true;; bFirst = false) {
        sensorlint::PrivateRoot root;
        std::string error;
        if (!root.create("sensor-lint", error)) _exit(3);
        if (!root.place("/extra/a/b.xml", "<a/>", error)) _exit(4);
        if (bFirst && write(p_nReady, "x", 1) != 1) _exit(5);
    }
}

// Each of the four signals, many times at random moments of the loop: no root is left.
TEST(LintPrivateRoot, NoSignalOfTheFourLeavesARoot) {
    const std::string dir = freshTmpDir("signalled");
    std::mt19937 random(static_cast<unsigned>(time(nullptr)));
    int nEnded = 0;
    for (int round = 0; round < 25; ++round) {
        for (int nSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            int ready[2];
            ASSERT_EQ(0, pipe(ready));
            const pid_t child = startRootLoop(ready[1]);
            ASSERT_GE(child, 0);
            close(ready[1]);
            char c;
            ASSERT_EQ(1, read(ready[0], &c, 1));
            close(ready[0]);
            usleep(random() % 2000);
            kill(child, nSignal);
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(nSignal, WTERMSIG(status));
            ++nEnded;
        }
    }
    EXPECT_EQ(std::set<std::string>(), entriesOf(dir)) << "after " << nEnded << " signalled loops";
}

// The roots of dead runs go at the next start; a live run's (it holds its
// root's lock), another user's, a symbolic link and any other name stay, and
// nothing is followed out.
TEST(LintPrivateRoot, TheNextStartSweepsOnlyTheRootsOfDeadRuns) {
    const std::string dir = freshTmpDir("swept");
    const std::string outside = testsupport::processTempDir() + "/swept-outside";
    fs::remove_all(outside);
    fs::create_directories(outside + "/kept");
    std::ofstream(outside + "/kept/file") << "keep";

    // A run that is alive, with its root (it tells the root's name, then waits
    // until the test is done).
    int done[2], told[2];
    ASSERT_EQ(0, pipe(done));
    ASSERT_EQ(0, pipe(told));
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        close(done[1]);
        close(told[0]);
        sensorlint::PrivateRoot root;
        std::string error;
        if (!root.create("sensor-lint", error)) _exit(3);
        if (write(told[1], "x", 1) != 1) _exit(4);
        char c;
        if (read(done[0], &c, 1) < 0) _exit(5);
        _exit(0);
    }
    close(done[0]);
    close(told[1]);
    char c;
    ASSERT_EQ(1, read(told[0], &c, 1));
    close(told[0]);
    std::set<std::string> kept = entriesOf(dir);
    ASSERT_EQ(1u, kept.size());
    const std::string liveRoot = *kept.begin();

    // A run killed with its root in place.
    const pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) {
        sensorlint::PrivateRoot root;
        std::string error;
        if (!root.create("sensor-lint", error) || !root.place("/sensor_model.xml", "<model/>", error)) _exit(3);
        if (symlink((outside + "/kept").c_str(), (root.dir() + "/hd1/link").c_str()) != 0) _exit(4);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(dead, waitpid(dead, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::set<std::string> left = entriesOf(dir);
    for (const std::string& name : kept) left.erase(name);
    ASSERT_EQ(1u, left.size()) << "the live run's root is not swept";
    const std::string deadRoot = *left.begin();

    // Names of the dead run that are no directory of this user's, and names of another form.
    const std::string deadTag = deadRoot.substr(0, deadRoot.rfind('.'));
    fs::create_symlink(outside, dir + "/" + deadTag + ".linked");
    fs::create_directories(dir + "/sensor-lint.abcdef/x");
    fs::create_directories(dir + "/" + deadTag + ".toolong7/x");
    kept.insert({deadTag + ".linked", "sensor-lint.abcdef", deadTag + ".toolong7"});
    if (geteuid() == 0) {
        fs::create_directories(dir + "/" + deadTag + ".others");
        ASSERT_EQ(0, chown((dir + "/" + deadTag + ".others").c_str(), 12345, 12345));
        kept.insert(deadTag + ".others");
    }
    // Roots nobody holds under the number of a live process (given again): one
    // last changed long ago goes, a fresh one may be in the making and stays.
    const std::string liveTag = "sensor-lint." + std::to_string(live);
    fs::create_directories(dir + "/" + liveTag + ".reused/x");
    fs::create_directories(dir + "/" + liveTag + ".making");
    const struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir + "/" + liveTag + ".reused").c_str(), times, 0));
    // The live run's own root, unchanged for as long: its lock keeps it.
    ASSERT_EQ(0, utimensat(AT_FDCWD, (dir + "/" + liveRoot).c_str(), times, 0));
    kept.insert(liveTag + ".making");

    {
        sensorlint::PrivateRoot root;
        std::string error;
        ASSERT_TRUE(root.create("sensor-lint", error)) << error;
        std::set<std::string> now = entriesOf(dir);
        now.erase(fs::path(root.dir()).filename().string());
        EXPECT_EQ(kept, now);
    }
    EXPECT_TRUE(fs::exists(outside + "/kept/file")) << "nothing followed out of a root";
    close(done[1]);
    ASSERT_EQ(live, waitpid(live, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    fs::remove_all(dir);
    fs::remove_all(outside);
}

}  // namespace
