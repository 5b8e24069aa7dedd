// Saves cut off at every step and every byte: by the host file faults (a write
// that stops after N bytes, a full disk, an open that fails, a rename that never
// happens) and by killing a child process in the middle of its save. After each
// cut the controller is started again: every scheme file must hold its complete
// old or complete new content, the version file its complete content, and init
// must come up with those values (never with factory values in their place).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "ModuleConfigure.h"
#include "Records.h"
#include "VideoStreamModule.h"

using ::testing::HasSubstr;

namespace {

using testsupport::kVersionFile;
using testsupport::readDeviceBytes;
using testsupport::SameRecordBytes;
using testsupport::schemeFileBytes;
using testsupport::schemeFilePath;
using testsupport::schemeRecords;
using testsupport::writeDeviceFile;
using Bytes = std::vector<uint8_t>;

const int kSchemeSum = 2;

// The settings of the test style, in document order; the scheme keys first.
const std::vector<KeyVal> kStyleSettings = {
    {8000, 0}, {8001, 0}, {8002, 0}, {8003, 24}, {8004, 0}, {34, 50}, {2337, 55}, {49, 4}, {96, 0}, {161, 1}, {163, 20},
};

// The values a user saved before the cut, and the ones the cut save carries:
// spread over the file, so that a torn file differs from both.
const std::vector<KeyVal> kOldChanges = {{34, 51}};
const std::vector<KeyVal> kNewChanges = {{34, 77}, {49, 8}, {163, 40}};

std::string styleDocument() { return testsupport::styleDocumentOf(kStyleSettings); }

std::string tempFile(const std::string& devicePath) { return devicePath + ".tmp"; }

std::vector<KeyVal> withChanges(std::vector<KeyVal> records, const std::vector<KeyVal>& changes) {
    for (KeyVal& r : records)
        for (const KeyVal& c : changes)
            if (r.key == c.key) r.value = c.value;
    return records;
}

ModuleConfigure moduleConfig() { return testsupport::moduleConfigWithSchemes(kSchemeSum); }

// Write end of the pipe on which a forked child tells that its save is held.
int g_nHeldPipe = -1;
void tellParentHeld() {
    char c = 'h';
    ssize_t n = ::write(g_nHeldPipe, &c, 1);
    (void)n;
}

// How a cut save should leave the scheme being saved.
enum class Outcome { Old, New };

class PowerCutTest : public testsupport::ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", styleDocument());
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                        "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeMachineInfo(1);

        // A first start creates the files; the user then saves one value.
        start();
        for (const KeyVal& kv : kOldChanges) EXPECT_EQ(0, m_pCtrl->setParameter(kv.key, kv.value, true));
        EXPECT_EQ(0, m_pCtrl->flush());
        std::vector<KeyVal> factory(ISensorControllerTestAccess::factoryArray(*m_pCtrl),
                                    ISensorControllerTestAccess::factoryArray(*m_pCtrl) + m_pCtrl->getKeyValSum());
        stop();
        for (int s = 0; s < kSchemeSum; ++s) m_vecOld.push_back(readDeviceBytes(schemeFilePath(s)));
        m_vecOldVersion = readDeviceBytes(kVersionFile);
        ASSERT_TRUE(SameRecordBytes(schemeFileBytes(withChanges(factory, kOldChanges)), m_vecOld[0]));
        ASSERT_TRUE(SameRecordBytes(schemeFileBytes(factory), m_vecOld[1]));
        ASSERT_EQ(Bytes({8, 0, 0, 0}), m_vecOldVersion);
        m_vecNew = schemeFileBytes(withChanges(factory, kNewChanges));
        ASSERT_NE(m_vecNew, m_vecOld[0]);
    }

    void TearDown() override {
        host::fileReleaseWrites();
        host::fileClearFaults();
        stop();
        ConsoleTest::TearDown();
    }

    void start() {
        m_pCtrl.reset(new ISensorController());
        m_pCtrl->setChannelID(1);
        m_pCtrl->setVideoStreamModule(&m_objVideo);
        m_pCtrl->init(moduleConfig());
    }

    void stop() {
        if (!m_pCtrl) return;
        m_pCtrl->uinit();
        m_pCtrl.reset();
    }

    // Puts the files back as the user left them before the cut. Leftover
    // temporary files of earlier cuts stay: they must never be read back.
    void restoreOldFiles() {
        for (int s = 0; s < kSchemeSum; ++s)
            writeDeviceFile(schemeFilePath(s), std::string(m_vecOld[s].begin(), m_vecOld[s].end()));
        writeDeviceFile(kVersionFile, std::string(m_vecOldVersion.begin(), m_vecOldVersion.end()));
    }

    // The version file as restoreOldFiles puts it back: a version file that is
    // exactly the 4 bytes of 8 is left alone by init, so a cut of init's
    // version save needs one that reads as 8 with a byte after it, which init
    // writes again as exactly 4 bytes.
    void useLongVersionFile(bool p_bLong) { m_vecOldVersion = p_bLong ? Bytes({8, 0, 0, 0, 0}) : Bytes({8, 0, 0, 0}); }

    // A running controller whose current scheme (0) holds the new values.
    void startWithNewValues() {
        start();
        for (const KeyVal& kv : kNewChanges) EXPECT_EQ(0, m_pCtrl->setParameter(kv.key, kv.value, true));
    }

    // After a cut: the files hold complete contents, and a new start comes up
    // with them without deleting anything. Counts the cut point as survived
    // when every expectation held.
    void expectSurvived(Outcome p_eOutcome, const std::string& p_strCut) {
        SCOPED_TRACE(p_strCut);
        ++m_nTried;
        int nFailuresBefore = countFailures();
        const Bytes& expected = p_eOutcome == Outcome::New ? m_vecNew : m_vecOld[0];
        EXPECT_TRUE(SameRecordBytes(expected, readDeviceBytes(schemeFilePath(0))));
        for (int s = 1; s < kSchemeSum; ++s)
            EXPECT_TRUE(SameRecordBytes(m_vecOld[s], readDeviceBytes(schemeFilePath(s)))) << "scheme file " << s;
        EXPECT_EQ(m_vecOldVersion, readDeviceBytes(kVersionFile));

        size_t nShell = host::shellCommands().size();
        start();
        EXPECT_EQ(nShell, host::shellCommands().size()) << "the restart deleted the scheme files";
        for (int s = 0; s < kSchemeSum; ++s) {
            ASSERT_NE(nullptr, m_pCtrl->getSchemeArray(s));
            Bytes loaded = schemeFileBytes(schemeRecords(*m_pCtrl, s));
            EXPECT_TRUE(SameRecordBytes(s == 0 ? expected : m_vecOld[s], loaded))
                << "scheme " << s << " after the restart";
        }
        int nValue = 0;
        EXPECT_TRUE(m_pCtrl->getParameter(34, nValue));
        EXPECT_EQ(p_eOutcome == Outcome::New ? 77 : 51, nValue);
        stop();
        if (countFailures() == nFailuresBefore) ++m_nSurvived;
    }

    // Forks a child that runs p_fnSave (which sets up a write hold, see
    // holdWrites, and starts a controller); kills it once the write is held.
    // True when the child was held and killed there.
    bool killChildMidSave(const std::function<void()>& p_fnSave) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            ::close(fds[0]);
            g_nHeldPipe = fds[1];
            p_fnSave();
            _exit(3);  // the save finished without reaching the hold
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return false;
        }
        struct pollfd stPoll = {fds[0], POLLIN, 0};
        char c = 0;
        bool bHeld = poll(&stPoll, 1, 30000) == 1 && ::read(fds[0], &c, 1) == 1;
        kill(pid, SIGKILL);
        int nStatus = 0;
        waitpid(pid, &nStatus, 0);
        ::close(fds[0]);
        return bHeld && WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL;
    }

    static int countFailures() {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).failed()) ++n;
        return n;
    }

    void report(const char* p_szWhat) {
        std::string line = std::string("power cut (") + p_szWhat + "): " + std::to_string(m_nTried) +
                           " cut points tried, " + std::to_string(m_nSurvived) + " survived\n";
        pauseCapture();  // the counts go to the test output
        fputs(line.c_str(), stdout);
        fflush(stdout);
        resumeCapture();
        RecordProperty("cut_points_tried", m_nTried);
        RecordProperty("cut_points_survived", m_nSurvived);
    }

    VideoStreamModule m_objVideo;
    std::unique_ptr<ISensorController> m_pCtrl;
    std::vector<Bytes> m_vecOld;
    Bytes m_vecOldVersion;
    Bytes m_vecNew;
    int m_nTried = 0;
    int m_nSurvived = 0;
};

}  // namespace

// flush of scheme 0 cut by each file fault (on every path, so whatever files
// the save uses), at every byte of its write: the cut save returns -1 and the
// file keeps its old content; only a write let through to its last byte saves
// the new content.
TEST_F(PowerCutTest, SchemeSaveCutByFileFaults) {
    const std::string scheme0 = schemeFilePath(0);
    const uint32_t nSize = static_cast<uint32_t>(m_vecNew.size());
    struct Cut {
        std::string name;
        std::function<void()> fault;
        Outcome outcome;
    };
    std::vector<Cut> cuts;
    for (uint32_t n = 0; n <= nSize; ++n)
        cuts.push_back({"write stops after " + std::to_string(n) + " bytes", [n] { host::fileWriteLimit("", n); },
                        n == nSize ? Outcome::New : Outcome::Old});
    cuts.push_back({"disk full", [] { host::fileDiskFull(true); }, Outcome::Old});
    cuts.push_back({"no file can be opened", [] { host::fileFailOpen(""); }, Outcome::Old});
    cuts.push_back({"rename never happens", [] { host::fileRenameNever(""); }, Outcome::Old});

    for (const Cut& cut : cuts) {
        restoreOldFiles();
        startWithNewValues();
        cut.fault();
        int nResult = m_pCtrl->flush();
        host::fileClearFaults();
        EXPECT_EQ(cut.outcome == Outcome::New ? 0 : -1, nResult) << cut.name;
        stop();
        EXPECT_FALSE(testsupport::deviceFileExists(tempFile(scheme0))) << cut.name;
        expectSurvived(cut.outcome, "flush, " + cut.name);
    }

    // A failing flush to storage stops the save before the rename; a failing
    // directory sync comes after it: the new content is in place, but the save
    // cannot tell that it is durable and says so.
    struct SyncCut {
        std::string name;
        std::function<void()> fault;
        Outcome outcome;
    } syncCuts[] = {
        {"flush to storage fails", [] { host::fileFlushFails(true); }, Outcome::Old},
        {"directory sync fails", [] { host::fileDirSyncFails("/mnt/mtd/code/config_file"); }, Outcome::New},
    };
    for (const SyncCut& cut : syncCuts) {
        restoreOldFiles();
        startWithNewValues();
        cut.fault();
        EXPECT_EQ(-1, m_pCtrl->flush()) << cut.name;
        host::fileClearFaults();
        stop();
        EXPECT_FALSE(testsupport::deviceFileExists(tempFile(scheme0))) << cut.name;
        expectSurvived(cut.outcome, "flush, " + cut.name);
    }
    EXPECT_EQ(static_cast<int>(cuts.size() + 2), m_nSurvived);
    report("scheme save, file faults");
}

// The version write of init cut at every byte and step: the version file keeps
// its complete content, so the next start keeps the scheme files.
TEST_F(PowerCutTest, VersionSaveCutByFileFaults) {
    useLongVersionFile(true);
    const std::string temp = tempFile(kVersionFile);
    struct Cut {
        std::string name;
        std::function<void()> fault;
    };
    std::vector<Cut> cuts;
    for (uint32_t n = 0; n < 4; ++n)
        cuts.push_back(
            {"write stops after " + std::to_string(n) + " bytes", [temp, n] { host::fileWriteLimit(temp, n); }});
    cuts.push_back({"disk full", [] { host::fileDiskFull(true); }});
    cuts.push_back({"temporary file cannot be opened", [temp] { host::fileFailOpen(temp); }});
    cuts.push_back({"rename never happens", [] { host::fileRenameNever(kVersionFile); }});

    for (const Cut& cut : cuts) {
        restoreOldFiles();
        testsupport::writeDeviceFile("/mnt/mtd/log/SensorError.log", "");
        cut.fault();
        start();
        host::fileClearFaults();
        stop();
        EXPECT_THAT(testsupport::readDeviceFile("/mnt/mtd/log/SensorError.log"),
                    HasSubstr("SNS_SUCCESS == setVersion(m_nVersion)   ~~~Assertion failed.\n"))
            << cut.name;
        expectSurvived(Outcome::Old, "init's version save, " + cut.name);
    }
    EXPECT_EQ(static_cast<int>(cuts.size()), m_nSurvived);
    report("version save, file faults");
}

// A child process killed in the middle of flush, after each byte count of its
// write (the last count: everything written, not yet renamed), and in the
// middle of init's version write. The leftover temporary file stays behind and
// is never read back.
TEST_F(PowerCutTest, ChildKilledMidSave) {
    const std::string scheme0 = schemeFilePath(0);
    const uint32_t nSize = static_cast<uint32_t>(m_vecNew.size());
    int nKilled = 0;
    for (uint32_t n = 0; n <= nSize; ++n) {
        restoreOldFiles();
        bool bKilled = killChildMidSave([this, n] {
            startWithNewValues();
            host::fileHoldWrites("", n, tellParentHeld);
            m_pCtrl->flush();
        });
        EXPECT_TRUE(bKilled) << "flush, after " << n << " bytes";
        if (bKilled) ++nKilled;
        EXPECT_EQ(n, readDeviceBytes(tempFile(scheme0)).size()) << "the leftover holds what was written";
        expectSurvived(Outcome::Old, "child killed in flush after " + std::to_string(n) + " bytes");
    }
    useLongVersionFile(true);
    for (uint32_t n = 0; n <= 4; ++n) {
        restoreOldFiles();
        bool bKilled = killChildMidSave([this, n] {
            host::fileHoldWrites(tempFile(kVersionFile), n, tellParentHeld);
            start();
        });
        EXPECT_TRUE(bKilled) << "init's version save, after " << n << " bytes";
        if (bKilled) ++nKilled;
        expectSurvived(Outcome::Old, "child killed in init's version save after " + std::to_string(n) + " bytes");
    }
    useLongVersionFile(false);
    EXPECT_EQ(m_nTried, nKilled);
    EXPECT_EQ(m_nTried, m_nSurvived);
    report("child killed mid-save");

    // The next save that completes replaces the leftover and saves the new values.
    startWithNewValues();
    EXPECT_EQ(0, m_pCtrl->flush());
    stop();
    EXPECT_FALSE(testsupport::deviceFileExists(tempFile(scheme0)));
    expectSurvived(Outcome::New, "a complete save after the kills");
}

// The style document cut at every byte before its end (an update of it
// interrupted): the factory list then comes from what parsed, and saves made
// on it (flush, and setMirrorMode's own) must leave the scheme files whole.
// With the style restored, the next start comes up with the saved values.
TEST_F(PowerCutTest, StyleDocumentCutAtEveryByte) {
    const std::string style = styleDocument();
    const size_t nEnd = style.rfind('>');
    ASSERT_NE(std::string::npos, nEnd);
    for (size_t n = 0; n <= nEnd; ++n) {
        restoreOldFiles();
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", style.substr(0, n));
        start();
        for (const KeyVal& kv : kNewChanges) m_pCtrl->setParameter(kv.key, kv.value, true);
        int nFlush = m_pCtrl->flush();
        m_pCtrl->setMirrorMode(1);
        const bool bEmptyStore = m_pCtrl->getKeyValSum() == 0;
        stop();
        EXPECT_EQ(bEmptyStore ? 0 : -1, nFlush) << "style cut after " << n << " bytes";
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", style);
        expectSurvived(Outcome::Old, "style cut after " + std::to_string(n) + " bytes");
    }
    EXPECT_EQ(m_nTried, m_nSurvived);
    report("style document cut");
}

// ---- Saves of several files in one operation ----------------------------

// The operations that write every scheme file and the version file: a first
// start (nothing stored yet), a start after a version change (every file
// deleted and created again) and a factory reset (the same, under the mutex;
// its version file, already right, is left as it is).
enum class MultiSave { FirstStart, VersionChange, FactoryReset };

static const char* multiSaveName(MultiSave p_eSave) {
    switch (p_eSave) {
        case MultiSave::FirstStart:
            return "first start";
        case MultiSave::VersionChange:
            return "start after a version change";
        case MultiSave::FactoryReset:
            return "factory reset";
    }
    return "";
}

class MultiFileCutTest : public PowerCutTest {
protected:
    // The files the operation writes, with the content each gets.
    std::vector<std::pair<std::string, Bytes>> writtenFiles() const {
        std::vector<std::pair<std::string, Bytes>> files;
        for (int s = 0; s < kSchemeSum; ++s) files.push_back({schemeFilePath(s), m_vecOld[1]});
        files.push_back({kVersionFile, m_vecOldVersion});
        return files;
    }

    // Lays out what the operation starts from; for the reset, a running controller.
    void prepare(MultiSave p_eSave) {
        restoreOldFiles();
        if (p_eSave == MultiSave::FirstStart) {
            for (const auto& file : writtenFiles()) std::filesystem::remove(testsupport::hostPath(file.first));
        } else if (p_eSave == MultiSave::VersionChange) {
            writeDeviceFile(kVersionFile, std::string("\x07\x00\x00\x00", 4));
        } else {
            start();
        }
    }

    // Runs the operation (the reset on the controller that prepare started).
    void run(MultiSave p_eSave) {
        if (p_eSave == MultiSave::FactoryReset) {
            m_pCtrl->resetParameters();
        } else {
            start();
        }
    }

    // After a cut: each file is absent or holds its complete new content (the
    // version file may also keep the old number, which only repeats the
    // recreation), no file is torn, and the next start comes up on factory values
    // in every scheme.
    void expectWholeOrAbsent(const std::string& p_strCut) {
        SCOPED_TRACE(p_strCut);
        ++m_nTried;
        int nFailuresBefore = countFailures();
        // The version file by its bytes, a scheme file record by record.
        auto expectContent = [](const std::string& p_strFile, const Bytes& p_vecExpected, const Bytes& p_vecContent) {
            if (p_strFile == kVersionFile)
                EXPECT_EQ(p_vecExpected, p_vecContent) << p_strFile;
            else
                EXPECT_TRUE(SameRecordBytes(p_vecExpected, p_vecContent)) << p_strFile;
        };
        for (const auto& file : writtenFiles()) {
            if (!testsupport::deviceFileExists(file.first)) continue;
            Bytes content = readDeviceBytes(file.first);
            if (file.first == kVersionFile && content == Bytes({7, 0, 0, 0})) continue;
            expectContent(file.first, file.second, content);
        }
        start();
        for (int s = 0; s < kSchemeSum; ++s) {
            ASSERT_NE(nullptr, m_pCtrl->getSchemeArray(s));
            EXPECT_TRUE(SameRecordBytes(m_vecOld[1], schemeFileBytes(schemeRecords(*m_pCtrl, s)))) << "scheme " << s;
        }
        stop();
        for (const auto& file : writtenFiles()) expectContent(file.first, file.second, readDeviceBytes(file.first));
        if (countFailures() == nFailuresBefore) ++m_nSurvived;
    }
};

// Each multi-file save cut at every byte of every file's write, at every
// rename, by a failing flush to storage and by a failing directory sync, by the
// host file faults.
TEST_F(MultiFileCutTest, EveryWriteAndRenameCutByFileFaults) {
    for (MultiSave eSave : {MultiSave::FirstStart, MultiSave::VersionChange, MultiSave::FactoryReset}) {
        for (const auto& file : writtenFiles()) {
            const std::string path = file.first;
            if (eSave == MultiSave::FactoryReset && path == kVersionFile) continue;
            std::vector<std::pair<std::string, std::function<void()>>> cuts;
            for (uint32_t n = 0; n < file.second.size(); ++n)
                cuts.push_back({"write of " + path + " stops after " + std::to_string(n) + " bytes",
                                [path, n] { host::fileWriteLimit(tempFile(path), n); }});
            cuts.push_back({"rename onto " + path + " never happens", [path] { host::fileRenameNever(path); }});
            cuts.push_back({"flush to storage fails", [] { host::fileFlushFails(true); }});
            cuts.push_back({"directory sync fails", [] { host::fileDirSyncFails(""); }});
            for (const auto& cut : cuts) {
                prepare(eSave);
                cut.second();
                run(eSave);
                host::fileClearFaults();
                stop();
                expectWholeOrAbsent(std::string(multiSaveName(eSave)) + ", " + cut.first);
            }
        }
    }
    EXPECT_EQ(m_nTried, m_nSurvived);
    report("several files in one operation, file faults");
}

// Each multi-file save in a child process killed after every byte count of
// every file's write (the last count: written, not yet renamed).
TEST_F(MultiFileCutTest, ChildKilledInEveryWrite) {
    int nKilled = 0;
    for (MultiSave eSave : {MultiSave::FirstStart, MultiSave::VersionChange, MultiSave::FactoryReset}) {
        for (const auto& file : writtenFiles()) {
            const std::string path = file.first;
            if (eSave == MultiSave::FactoryReset && path == kVersionFile) continue;
            for (uint32_t n = 0; n <= file.second.size(); ++n) {
                bool bKilled = killChildMidSave([this, eSave, path, n] {
                    prepare(eSave);
                    host::fileHoldWrites(tempFile(path), n, tellParentHeld);
                    run(eSave);
                });
                std::string cut = std::string(multiSaveName(eSave)) + ", child killed in the write of " + path +
                                  " after " + std::to_string(n) + " bytes";
                EXPECT_TRUE(bKilled) << cut;
                if (bKilled) ++nKilled;
                expectWholeOrAbsent(cut);
            }
        }
    }
    EXPECT_EQ(m_nTried, nKilled);
    EXPECT_EQ(m_nTried, m_nSurvived);
    report("several files in one operation, child killed");
}
