// Start-up, shutdown and factory reset, end to end: a controller started with
// init over a small device tree (style, machine information, module
// configuration), observed through its files, the ISP and video trace, the shell
// commands it ran and its public state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "GThread.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "IspTrace.h"
#include "KeyHandlers.h"
#include "ModuleConfigure.h"
#include "Records.h"
#include "VideoStreamModule.h"
#include "ia_ioctrl.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using testsupport::deviceFileExists;
using testsupport::FileHoldsRecords;
using testsupport::kErrorLog;
using testsupport::kVersionFile;
using testsupport::printed;
using testsupport::readDeviceBytes;
using testsupport::readDeviceFile;
using testsupport::SameRecords;
using testsupport::schemeFilePath;
using testsupport::writeDeviceFile;
using testsupport::writeRecordsFile;
using testsupport::writeVersionFile;

// The inode of a device file (0 when it is missing): a replaced file has a new one.
ino_t inodeOf(const std::string& p_strDevicePath) {
    struct stat st = {};
    return ::stat(testsupport::hostPath(p_strDevicePath).c_str(), &st) == 0 ? st.st_ino : 0;
}

const char* const kMachineInfo = testsupport::kMachineInfoFile;
const char* const kModuleConfigDoc = "/hd1/moduleConfig/moduleConfig.xml";
const char* const kDeleteCmd = "rm -rf /mnt/mtd/code/config*/sensor*";

// The settings of the test style, in document order: the scheme keys first
// (scheme mode 2, which a first start outside LPR mode must turn into 0, and
// the window 00:00-24:00), keys that the LPR values touch, the one-shot key 1539
// and the placeholders 10 and 11.
const std::vector<KeyVal> kStyleSettings = {
    {8000, 2}, {8001, 0}, {8002, 0}, {8003, 24}, {8004, 0}, {34, 50}, {2337, 55}, {144, 1},
    {49, 4},   {96, 0},   {161, 1},  {163, 20},  {1539, 1}, {10, 0},  {11, 0},
};

// The factory list the test style yields with both display flags set: ids 10
// and 11 are trimmed away.
std::vector<KeyVal> factoryList() {
    std::vector<KeyVal> list;
    for (const KeyVal& kv : kStyleSettings)
        if (kv.key != 10 && kv.key != 11) list.push_back(kv);
    return list;
}

std::vector<KeyVal> withValue(std::vector<KeyVal> list, uint32_t key, int32_t value) {
    for (KeyVal& kv : list)
        if (kv.key == key) kv.value = value;
    return list;
}

std::string styleDocument() { return testsupport::styleDocumentOf(kStyleSettings); }

const std::vector<uint8_t> kVersion8 = {8, 0, 0, 0};

// A device tree with the test style and an empty diversity document, a machine
// information file and a module configuration document; one controller on it.
class StartupTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        layOutTree();
        setshowBeawayFalg(true);
    }

    void TearDown() override {
        if (ctrl) {
            ctrl->uinit();
            ctrl.reset();
        }
        setshowBeawayFalg(true);
        DeviceRootTest::TearDown();
    }

    void layOutTree() {
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", styleDocument());
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                        "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeMachineInfo(1, "HostCam");
        writeDeviceFile(kModuleConfigDoc,
                        "<moduleConfig>\n"
                        "  <module id=\"7\" hardwareModel=\"HostCam\" parameters=\"doc\" detail=\"(max_scheme=2)\"/>\n"
                        "</moduleConfig>\n");
    }

    // A controller on the camera, created after the tree is laid out (it reads the machine information).
    ISensorController& controller(int camera = 1, bool withVideo = true) {
        ctrl.reset(new ISensorController());
        ctrl->setChannelID(camera);
        if (withVideo) ctrl->setVideoStreamModule(&video);
        return *ctrl;
    }

    static ModuleConfigure module(const std::string& detail = "(max_scheme=4)") {
        ModuleConfigure cfg;
        cfg.setModuleId(3);
        cfg.setParameters("app");
        cfg.setDetail(detail);
        return cfg;
    }

    ISensorController& started(const std::string& detail = "(max_scheme=4)", int camera = 1) {
        ISensorController& c = controller(camera);
        EXPECT_TRUE(c.init(module(detail)));
        return c;
    }

    std::vector<KeyVal> scheme(uint32_t index) const { return testsupport::schemeRecords(*ctrl, index); }

    bool threadRunning() const { return ctrl->getSensorThreadObject()->isRunning(); }

    // Waits (up to ten seconds) until the sensor thread has made the scheme
    // current and finished putting it into effect.
    bool becomesCurrent(int scheme) const {
        auto done = [this, scheme] {
            return ctrl->getCurScheme() == scheme && (ctrl->getFlags() & switching_flag) == 0;
        };
        for (int i = 0; i < 10000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }

    // Waits (up to ten seconds) until the sensor thread has run n more passes.
    static bool passesRun(size_t n) {
        size_t before = host::waits().size();
        for (int i = 0; i < 10000 && host::waits().size() < before + n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return host::waits().size() >= before + n;
    }

    VideoStreamModule video;
    std::unique_ptr<ISensorController> ctrl;
};

TEST_F(StartupTest, FirstStartCreatesEverySchemeFileAndTheVersion) {
    for (int camera : {1, 2}) {
        SCOPED_TRACE("camera " + std::to_string(camera));
        host::clearTrace();
        std::vector<std::string> before = host::shellCommands();
        ISensorController& c = started("(max_scheme=4)", camera);

        EXPECT_EQ(inited_flag, c.getFlags());
        EXPECT_TRUE(c.getSensorStatus());
        EXPECT_TRUE(threadRunning());
        EXPECT_EQ(testsupport::kKeyCmdMapRows, c.getKeyCmdNum());
        EXPECT_EQ(4u, c.getSysConfig().nSchemeSum);
        EXPECT_EQ(0, c.getCurScheme());
        EXPECT_FALSE(c.isSchemeByDN()) << "the style's scheme mode 2 does not survive a first start";
        EXPECT_NE(nullptr, ISensorControllerTestAccess::scratchArray(c));

        std::vector<KeyVal> mode0 = withValue(factoryList(), 8000, 0);
        for (int s = 0; s < 4; ++s) EXPECT_TRUE(FileHoldsRecords(schemeFilePath(s, camera), mode0)) << s;
        EXPECT_FALSE(deviceFileExists(schemeFilePath(4, camera)));
        EXPECT_FALSE(deviceFileExists(schemeFilePath(0, 3 - camera))) << "only this camera's files";
        EXPECT_TRUE(SameRecords(mode0, scheme(4))) << "the factory slot keeps scheme mode 0";
        EXPECT_EQ(kVersion8, readDeviceBytes(kVersionFile));

        // No version file: the mismatch deletes the scheme files of both cameras first.
        std::vector<std::string> shell = host::shellCommands();
        ASSERT_EQ(before.size() + 1, shell.size());
        EXPECT_EQ(kDeleteCmd, shell.back());

        // Scheme 0 was put into effect on this camera's ISP channel.
        bool sent34 = false;
        for (const host::TraceEvent& e : host::ispCalls(0))
            if (e.cmd == 34) sent34 = e.value == 50 && e.channel == camera - 1;
        EXPECT_TRUE(sent34);

        ctrl->uinit();
        std::filesystem::remove(testsupport::hostPath(kVersionFile));
        for (int s = 0; s < 4; ++s) std::filesystem::remove(testsupport::hostPath(schemeFilePath(s, camera)));
    }
}

TEST_F(StartupTest, StoredVersion7RecreatesAllFilesUnderARootWithSpaceAndQuote) {
    // The shell command must keep to this root even though its path needs quoting.
    std::string root = m_strRoot + "/dev it's";
    std::string error;
    ASSERT_TRUE(host::makeCameraDirectories(root, error)) << error;
    std::filesystem::create_directories(root + "/mnt/mtd/code/config_backup");
    host::setDeviceRoot(root);
    layOutTree();
    testsupport::setDebugSign("4\n");

    std::vector<KeyVal> old = withValue(factoryList(), 34, 99);
    for (int s = 0; s < 4; ++s) writeRecordsFile(schemeFilePath(s), old);
    writeRecordsFile(schemeFilePath(0, 2), old);
    writeRecordsFile(schemeFilePath(5, 2), old);
    writeRecordsFile("/mnt/mtd/code/config_backup/sensor1.cfg", old);
    writeDeviceFile("/mnt/mtd/code/config_file/keep.txt", "not a scheme file");
    writeVersionFile(7);

    std::string console = printed([&] { started(); });

    const char* warning =
        "check the sensor version,   local(7) --> libsensordll.so(8), source the cmd: rm -rf "
        "/mnt/mtd/code/config*/sensor*";
    EXPECT_THAT(console, HasSubstr(warning));
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr(warning));

    std::vector<KeyVal> mode0 = withValue(factoryList(), 8000, 0);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(FileHoldsRecords(schemeFilePath(s), mode0)) << s;
    EXPECT_FALSE(deviceFileExists(schemeFilePath(0, 2)));
    EXPECT_FALSE(deviceFileExists(schemeFilePath(5, 2)));
    EXPECT_FALSE(deviceFileExists("/mnt/mtd/code/config_backup/sensor1.cfg"));
    EXPECT_TRUE(deviceFileExists("/mnt/mtd/code/config_file/keep.txt"));
    EXPECT_TRUE(deviceFileExists(kMachineInfo));
    EXPECT_EQ(kVersion8, readDeviceBytes(kVersionFile));
    int value = 0;
    EXPECT_TRUE(ctrl->getParameter(34, value));
    EXPECT_EQ(50, value) << "the old value is gone with its file";
}

// The version file is replaced (a new file renamed over it) only when its
// content is not already exactly the version: a file that is right keeps its inode.
TEST_F(StartupTest, Version8WithAllFilesPresentWritesNothing) {
    std::vector<std::vector<KeyVal>> saved;
    for (int s = 0; s < 4; ++s) {
        saved.push_back(withValue(factoryList(), 34, 60 + s));
        writeRecordsFile(schemeFilePath(s), saved.back());
    }
    writeVersionFile(8);
    const ino_t nInode = inodeOf(kVersionFile);

    ISensorController& c = started();

    EXPECT_TRUE(host::shellCommands().empty()) << "nothing deleted";
    for (int s = 0; s < 4; ++s) {
        EXPECT_TRUE(FileHoldsRecords(schemeFilePath(s), saved[s])) << "scheme file " << s << " not rewritten";
        EXPECT_TRUE(SameRecords(saved[s], scheme(s)));
    }
    EXPECT_EQ(kVersion8, readDeviceBytes(kVersionFile));
    EXPECT_EQ(nInode, inodeOf(kVersionFile)) << "the version file was replaced";
    int value = 0;
    EXPECT_TRUE(c.getParameter(34, value));
    EXPECT_EQ(60, value);

    // A version file that reads as 8 but is not the 4 bytes setVersion writes
    // is written again; nothing is deleted.
    ctrl->uinit();
    writeDeviceFile(kVersionFile, std::string("\x08\x00\x00\x00\x00", 5));
    const ino_t nLongInode = inodeOf(kVersionFile);
    started();
    EXPECT_TRUE(host::shellCommands().empty());
    EXPECT_EQ(kVersion8, readDeviceBytes(kVersionFile));
    EXPECT_NE(nLongInode, inodeOf(kVersionFile));
}

TEST_F(StartupTest, LprModeFromDeviceTypeAndInfraredMarkers) {
    struct Case {
        int deviceType;
        const char* detail;
        bool lpr;
    } cases[] = {
        {8, "(max_scheme=4)", true},
        {8, "(max_scheme=4)(isInfrared=1)", false},
        {8, "(isInfrared=0)(max_scheme=4)", false},
        {1, "(max_scheme=4)", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.deviceType) + " " + k.detail);
        testsupport::writeMachineInfo(k.deviceType, "HostCam");
        for (int s = 0; s < 4; ++s) std::filesystem::remove(testsupport::hostPath(schemeFilePath(s)));
        started(k.detail);
        EXPECT_EQ(k.lpr, ctrl->isLprMode());

        std::vector<KeyVal> scheme1 =
            k.lpr ? withValue(withValue(withValue(withValue(withValue(factoryList(), 144, 0), 49, 18), 96, 1), 161, 2),
                              163, 40)
                  : withValue(factoryList(), 8000, 0);
        EXPECT_TRUE(FileHoldsRecords(schemeFilePath(1), scheme1));
        // In LPR mode scheme 0 keeps the style's own scheme mode.
        EXPECT_TRUE(FileHoldsRecords(schemeFilePath(0), withValue(factoryList(), 8000, k.lpr ? 2 : 0)));
        ctrl->uinit();
        ctrl.reset();
    }
}

TEST_F(StartupTest, SchemeModeOfSchemeZeroLetsTheDirectPassChoose) {
    writeVersionFile(8);
    // Mode 2: day/night state 1 selects scheme 1.
    std::vector<KeyVal> byDN = withValue(factoryList(), 8000, 2);
    for (int s = 0; s < 4; ++s) writeRecordsFile(schemeFilePath(s), withValue(byDN, 34, 40 + s));
    host::ispSetDNState(0, 1);
    started();
    EXPECT_TRUE(ctrl->isSchemeByDN());
    EXPECT_EQ(1, ctrl->getCurScheme());
    EXPECT_EQ(0, ctrl->getLastScheme()) << "scheme 0, which holds the day/night settings, comes first";
    EXPECT_EQ(41, host::ispValue(0, 34));
    ctrl->uinit();

    // Mode 1: at 11:00 the window 10:00-12:00 of scheme 2 selects it; the others cover 00:00-01:00.
    std::vector<KeyVal> byTime = withValue(withValue(factoryList(), 8000, 1), 8003, 1);
    for (int s = 0; s < 4; ++s) writeRecordsFile(schemeFilePath(s), withValue(byTime, 34, 40 + s));
    writeRecordsFile(schemeFilePath(2), withValue(withValue(withValue(byTime, 34, 42), 8001, 10), 8003, 12));
    host::clockSet(11, 0);
    host::clearTrace();
    started();
    EXPECT_TRUE(ctrl->isSchemeByTime());
    EXPECT_EQ(2, ctrl->getCurScheme());
    EXPECT_EQ(-1, ctrl->getLastScheme());
    EXPECT_EQ(42, host::ispValue(0, 34));
    bool pausedFirst = false;
    for (const host::TraceEvent& e : host::waits())
        pausedFirst = pausedFirst || (e.seconds == 1 && e.microseconds == 0);
    EXPECT_TRUE(pausedFirst) << "the direct pass begins with the thread's one-second pause";
}

TEST_F(StartupTest, DisplayFlagsFromTheVideoStreams) {
    struct Case {
        const char* model;
        std::vector<host::StreamInfo> streams;
        bool wdr;
        bool beaway;
    } cases[] = {
        {"HostCam", {{30, 1, 1080}}, true, true},
        {"HostCam", {{30, 1, 1080}, {60, 0, 720}}, false, true},
        {"HostCam", {{50, 0, 576}}, false, true},
        {"Hi3516AV200", {{25, 1, 1080}, {25, 1, 240}}, true, false},
        {"Hi3516AV200", {{25, 1, 256}}, true, true},
        {"Hi3516AV200", {{25, 0, 240}}, true, true},
        {"Hi3516AV200Thermal", {{25, 1, 255}}, true, false},
        {"HostCam", {{25, 1, 240}}, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.model) + " case " + std::to_string(&k - cases));
        // The beaway flag of the previous case would shape this start's factory list.
        setshowBeawayFalg(true);
        testsupport::writeMachineInfo(1, k.model);
        host::videoSetStreams(k.streams);
        started();
        bool wdr = !k.wdr, beaway = !k.beaway;
        ctrl->getShowWDRFalg(wdr);
        ctrl->getShowBeawayFalg(beaway);
        EXPECT_EQ(k.wdr, wdr);
        EXPECT_EQ(k.beaway, beaway);
        ctrl->uinit();
        ctrl.reset();
    }
}

TEST_F(StartupTest, WithoutAVideoModuleBothDisplayFlagsAreSet) {
    host::videoSetStreams({{60, 1, 240}});
    testsupport::writeMachineInfo(1, "Hi3516AV200");
    ISensorController& c = controller(1, false);
    c.setShowWDRFalg(false);
    setshowBeawayFalg(false);
    EXPECT_TRUE(c.init(module()));
    bool wdr = false, beaway = false;
    c.getShowWDRFalg(wdr);
    c.getShowBeawayFalg(beaway);
    EXPECT_TRUE(wdr);
    EXPECT_TRUE(beaway);
    EXPECT_TRUE(c.getSensorStatus());
}

TEST_F(StartupTest, OneShotKeyInASchemeIsNotSentAtStartOrReset) {
    ISensorController& c = started();
    uint32_t held = 0;
    EXPECT_LE(0, c.getKeyValFromCache(0, 1539, held));
    EXPECT_EQ(1u, held) << "scheme 0 holds the one-shot key";
    EXPECT_TRUE(testsupport::ispSaw(34, -1)) << "scheme 0 was applied";
    EXPECT_FALSE(testsupport::ispSaw(1539, -1)) << "not during start-up";

    host::clearTrace();
    EXPECT_TRUE(c.resetParameters());
    EXPECT_TRUE(testsupport::ispSaw(34, -1)) << "the factory values were applied";
    EXPECT_FALSE(testsupport::ispSaw(1539, -1)) << "not during the reset";

    EXPECT_EQ(0, c.setParameter(1539, 1, false));
    EXPECT_TRUE(testsupport::ispSaw(1539, -1)) << "a client's request is carried out";
}

TEST_F(StartupTest, ResetRecreatesFactoryFilesAndComesBackInSchemeZero) {
    ISensorController& c = started();
    EXPECT_TRUE(c.setParamScheme(2));
    EXPECT_EQ(0, c.setParameters("(34,77)(2337,66)", true));
    EXPECT_EQ(0, c.flush());
    writeDeviceFile("/mnt/mtd/code/config_file/sensor-thermal1.cfg", "x");
    ASSERT_TRUE(
        FileHoldsRecords(schemeFilePath(2), withValue(withValue(withValue(factoryList(), 8000, 0), 34, 77), 2337, 66)));
    host::clearTrace();

    EXPECT_TRUE(c.resetParameters());

    int current = -1;
    EXPECT_TRUE(c.getParamScheme(current));
    EXPECT_EQ(0, current);
    EXPECT_EQ(inited_flag, c.getFlags());
    EXPECT_TRUE(threadRunning());
    std::vector<KeyVal> mode0 = withValue(factoryList(), 8000, 0);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(FileHoldsRecords(schemeFilePath(s), mode0)) << s;
    EXPECT_FALSE(deviceFileExists("/mnt/mtd/code/config_file/sensor-thermal1.cfg"));
    std::vector<std::string> shell = host::shellCommands();
    ASSERT_FALSE(shell.empty());
    EXPECT_EQ(kDeleteCmd, shell.front());
    // The factory values reached the ISP while scheme 2 (34 = 77) was in force.
    EXPECT_EQ(50, host::ispValue(0, 34));
    int value = 0;
    EXPECT_TRUE(c.getParameter(34, value));
    EXPECT_EQ(50, value);
    EXPECT_EQ(3, c.getSensorType()) << "restarted from the running module configuration";
}

TEST_F(StartupTest, ResetRestartsFromTheModuleDocumentAboveDebugLevel5) {
    struct Case {
        const char* level;
        const char* documentModel;  // hardware model of the document's only module
        int moduleId;
        uint32_t schemes;
    } cases[] = {
        {"1\n", "HostCam", 3, 4},   // the running configuration
        {"5\n", "HostCam", 3, 4},   // level 5 is not above 5: still the running configuration
        {"6\n", "HostCam", 7, 2},   // the document's module for this hardware
        {"6\n", "OtherCam", 3, 4},  // none for this hardware: the running configuration
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string("level ") + k.level + " model " + k.documentModel);
        writeDeviceFile(kModuleConfigDoc, std::string("<moduleConfig><module id=\"7\" hardwareModel=\"") +
                                              k.documentModel +
                                              "\" parameters=\"doc\" detail=\"(max_scheme=2)\"/></moduleConfig>\n");
        testsupport::removeDebugSign();
        started();
        testsupport::setDebugSign(k.level);
        testsupport::StdoutCapture out;
        out.start();
        EXPECT_TRUE(ctrl->resetParameters());
        out.stop();
        testsupport::removeDebugSign();
        EXPECT_EQ(k.moduleId, ctrl->getSensorType());
        EXPECT_EQ(k.schemes, ctrl->getSysConfig().nSchemeSum);
        EXPECT_EQ(0, ctrl->getCurScheme());
        ctrl->uinit();
        ctrl.reset();
    }
}

TEST_F(StartupTest, UinitTwiceReleasesNothingTwiceAndInitWorksAgain) {
    ISensorController& c = started();
    EXPECT_TRUE(c.setParamScheme(1));
    EXPECT_TRUE(c.setParamMode(0));
    ASSERT_EQ(0, c.getLastScheme());
    c.uinit();
    EXPECT_FALSE(threadRunning());
    EXPECT_EQ(inited_flag, c.getFlags()) << "uinit leaves inited_flag set";
    EXPECT_EQ(nullptr, c.getKeyCmdMap());
    EXPECT_EQ(nullptr, c.getSchemeArray(0));
    EXPECT_EQ(0u, c.getKeyValSum());
    EXPECT_EQ(-1, c.getCurScheme());
    EXPECT_EQ(-1, c.getLastScheme());
    int mode = 0;
    EXPECT_TRUE(c.getParamMode(mode));
    EXPECT_EQ(1, mode) << "automatic switching is allowed again";
    EXPECT_EQ(testsupport::kKeyCmdMapRows, c.getKeyCmdNum());

    // With the abort switch on, any check the second call reported would end the test.
    testsupport::setDebugSign("1\n1\n");
    c.uinit();
    testsupport::removeDebugSign();
    EXPECT_THAT(readDeviceFile(kErrorLog), Not(HasSubstr("m_pSensorThread->stop()")));

    EXPECT_TRUE(c.init(module()));
    EXPECT_TRUE(threadRunning());
    EXPECT_EQ(0, c.getCurScheme());
    EXPECT_EQ(factoryList().size(), c.getKeyValSum());
    EXPECT_EQ(testsupport::kKeyCmdMapRows, c.getKeyCmdNum());
    int value = 0;
    EXPECT_TRUE(c.getParameter(34, value));
    EXPECT_EQ(50, value);
}

TEST_F(StartupTest, StatusIsFalseWhileAStartUpIsUnderWay) {
    ISensorController& c = started();
    c.uinit();
    ASSERT_TRUE(c.getSensorStatus()) << "uinit leaves inited_flag set";

    host::ispHold(34);  // the start-up puts scheme 0 into effect
    std::thread start([&] { EXPECT_TRUE(c.init(module())); });
    bool held = host::ispWaitUntilHeld(20000);
    EXPECT_TRUE(held) << "init sent no brightness";
    if (held) {
        EXPECT_FALSE(c.getSensorStatus());
        EXPECT_EQ(initing_flag, c.getFlags() & (initing_flag | inited_flag));
    }
    host::ispRelease();
    start.join();
    EXPECT_TRUE(c.getSensorStatus());
    EXPECT_EQ(inited_flag, c.getFlags());
}

// In LPR mode scheme 0 keeps the style's scheme mode, so the restart chooses no
// scheme by itself: the reset makes scheme 0 current at its end. The reset is
// held in the day/night query of its restart's direct pass (where no scheme is
// current yet), then let go while the restarted thread's queries stay held, so
// that no pass can switch before the scheme is read.
TEST_F(StartupTest, ResetInLprModeComesBackInSchemeZeroWithAutomaticSwitchingOn) {
    // Day/night mode passes through scheme 0 before the direct pass, so that its
    // day/night settings reach the ISP; time mode has no scheme before the pass.
    struct Case {
        const char* name;
        int mode;
        int currentInThePass;
    } cases[] = {{"by time, outside every window", 1, -1}, {"by day/night state", 2, 0}};
    testsupport::writeMachineInfo(8, "HostCam");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Every scheme gets the window 00:00-00:00, which covers nothing.
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml",
                        testsupport::styleDocumentOf(withValue(withValue(kStyleSettings, 8000, k.mode), 8003, 0)));
        for (int s = 0; s < 4; ++s) std::filesystem::remove(testsupport::hostPath(schemeFilePath(s)));
        host::ispSetDNState(0, 0);
        started();
        ASSERT_TRUE(ctrl->isLprMode());
        ASSERT_EQ(0, ctrl->getCurScheme());
        // Switching off: the thread's passes end before they query the day/night state.
        ASSERT_TRUE(ctrl->setParamMode(0));

        host::ispHold(IA_CMD_DN_STATE);
        std::thread reset([this] { EXPECT_TRUE(ctrl->resetParameters()); });
        EXPECT_TRUE(host::ispWaitUntilHeld(20000)) << "the restart's pass did not query the day/night state";
        EXPECT_EQ(k.currentInThePass, ctrl->getCurScheme());
        host::ispRelease();
        host::ispHold(IA_CMD_DN_STATE);
        reset.join();
        // A pass may hold the mutex while it is held in the query: read the member directly.
        EXPECT_EQ(0, ctrl->getCurScheme());
        host::ispRelease();

        int current = -1;
        EXPECT_TRUE(ctrl->getParamScheme(current));
        EXPECT_EQ(0, current);
        int mode = 0;
        EXPECT_TRUE(ctrl->getParamMode(mode));
        EXPECT_EQ(1, mode);
        ctrl->uinit();
        ctrl.reset();
    }
}

TEST_F(StartupTest, UiRequestsAfterUinitReachNoFreedMemory) {
    ISensorController& c = started();
    EXPECT_THAT(c.getUIStyleFile(), HasSubstr("id=\"34\"")) << "the style while running";
    c.uinit();
    // Under AddressSanitizer any use of the released style text or tables fails here.
    EXPECT_THAT(c.getUIStyleFile(), Not(HasSubstr("id=\"34\"")));
    EXPECT_EQ("", c.getUICommonFile(0));
    EXPECT_EQ("", c.getUILanguageFile(1));
    int value = 0;
    c.getParameter(34, value);
    EXPECT_TRUE(c.getSensorStatus());
}

// A channel that is not running (before init, after uinit) has nothing to
// restart: the reset deletes the scheme files and starts nothing.
TEST_F(StartupTest, ResetOfAChannelNotRunningOnlyDeletesTheSchemeFiles) {
    for (bool bAfterUinit : {false, true}) {
        SCOPED_TRACE(bAfterUinit ? "after uinit" : "before init");
        ISensorController* pCtrl = &controller();
        if (bAfterUinit) {
            pCtrl = &started();
            pCtrl->uinit();
        }
        ISensorController& c = *pCtrl;
        writeRecordsFile(schemeFilePath(0), factoryList());
        const size_t nShell = host::shellCommands().size();
        EXPECT_TRUE(c.resetParameters());
        ASSERT_EQ(nShell + 1, host::shellCommands().size());
        EXPECT_EQ(kDeleteCmd, host::shellCommands().back());
        for (int s = 0; s < 4; ++s) EXPECT_FALSE(deviceFileExists(schemeFilePath(s))) << s;
        EXPECT_FALSE(threadRunning());
        EXPECT_EQ(bAfterUinit ? inited_flag : 0u, c.getFlags());
        EXPECT_EQ(nullptr, c.getKeyCmdMap());
        EXPECT_EQ(nullptr, c.getSchemeArray(0));
        EXPECT_EQ(-1, c.getCurScheme());
    }
}

// init on a running controller, again and again while the sensor thread
// switches by day/night state: each start first shuts the running one down as
// uinit does, so the thread never works on a store that is being rebuilt
// (the sanitizer stages watch for that and for the texts of earlier starts),
// and the restarted thread starts and keeps switching.
TEST_F(StartupTest, InitOnARunningControllerRestartsIt) {
    writeVersionFile(8);
    std::vector<KeyVal> byDN = withValue(factoryList(), 8000, 2);
    for (int s = 0; s < 4; ++s) writeRecordsFile(schemeFilePath(s), withValue(byDN, 34, 40 + s));
    testsupport::clearErrorLog();
    ISensorController& c = started();

    std::atomic<bool> stopToggling{false};
    std::thread toggler([&stopToggling] {
        for (int night = 0; !stopToggling.load(); night ^= 1) {
            host::ispSetDNState(0, night ? 2 : 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(c.init(module())) << i;
    stopToggling.store(true);
    toggler.join();

    EXPECT_TRUE(c.getSensorStatus());
    EXPECT_TRUE(threadRunning());
    EXPECT_THAT(readDeviceFile(kErrorLog), Not(HasSubstr("Assertion failed")));
    host::ispSetDNState(0, 2);
    EXPECT_TRUE(becomesCurrent(1));
    host::ispSetDNState(0, 0);
    EXPECT_TRUE(becomesCurrent(0));
    EXPECT_EQ(40, host::ispValue(0, 34));
}

// While a start-up or a factory reset is under way (held inside the ISP here),
// another init is refused: reported, false, and the running one goes on.
TEST_F(StartupTest, InitIsRefusedWhileAStartUpOrAResetRuns) {
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "during a reset" : "during a start-up");
        ISensorController& c = started();
        // The reset's factory switch sends brightness only when it differs.
        if (reset) {
            EXPECT_EQ(0, c.setParameter(34, 60, true));
        }
        host::ispHold(34);
        bool bFirst = false;
        std::thread first([&] { bFirst = reset ? c.resetParameters() : c.init(module()); });
        ASSERT_TRUE(host::ispWaitUntilHeld(10000));
        testsupport::clearErrorLog();
        EXPECT_FALSE(c.init(module()));
        std::string log = readDeviceFile(kErrorLog);
        host::ispRelease();
        first.join();
        EXPECT_THAT(
            log,
            HasSubstr("0 == (m_nFlags & (initing_flag | uniniting_flag | resetting_flag))   ~~~Assertion failed."));
        EXPECT_TRUE(bFirst);
        EXPECT_EQ(inited_flag, c.getFlags());
        EXPECT_TRUE(threadRunning());
        EXPECT_EQ(0, c.getCurScheme());
        int value = 0;
        EXPECT_TRUE(c.getParameter(34, value));
        EXPECT_EQ(50, value);
        ctrl->uinit();
        ctrl.reset();
    }
}

// Day/night scheme mode with settings of its own: the day/night keys, which
// apply only while scheme 0 is current.
const std::vector<KeyVal> kDayNightSettings = {
    {8000, 2}, {8001, 0}, {8002, 0}, {8003, 24}, {8004, 0}, {34, 50},
    {144, 1},  {145, 20}, {146, 30}, {149, 18},  {154, 5},
};

// A boot at night: the sensor thread's first pass makes scheme 1 current, yet
// the ISP must hold scheme 0's day/night mode and thresholds, which scheme 1
// only copies; the next morning's switch leaves them in place.
TEST_F(StartupTest, DayNightModeBootAtNightAppliesSchemeZerosDayNightSettings) {
    writeDeviceFile("/hd1/moduleConfig/sensorConfig/style/Style.xml", testsupport::styleDocumentOf(kDayNightSettings));
    writeVersionFile(8);
    std::vector<KeyVal> saved = withValue(withValue(kDayNightSettings, 144, 3), 145, 33);
    writeRecordsFile(schemeFilePath(0), saved);
    writeRecordsFile(schemeFilePath(1), withValue(saved, 34, 60));
    host::ispSetDNState(0, 2);
    ISensorController& c = started("(max_scheme=2)");
    EXPECT_EQ(1, c.getCurScheme());
    EXPECT_EQ(60, host::ispValue(0, 34));
    EXPECT_EQ(3, host::ispValue(0, 144));
    EXPECT_EQ((std::vector<int32_t>{33, 30, 5}), host::ispRecord(0, 145));

    host::clearTrace();
    host::ispSetDNState(0, 0);
    EXPECT_TRUE(becomesCurrent(0));
    EXPECT_EQ(50, host::ispValue(0, 34));
    EXPECT_EQ(3, host::ispValue(0, 144));
    EXPECT_EQ((std::vector<int32_t>{33, 30, 5}), host::ispRecord(0, 145));
}

// One user scheme in day/night mode: index 1 is the factory slot, which the
// sensor thread never makes current; the channel stays in scheme 0 at night,
// and a change made then is saved.
TEST_F(StartupTest, DayNightModeWithOneUserSchemeKeepsSchemeZeroAtNight) {
    writeVersionFile(8);
    writeRecordsFile(schemeFilePath(0), withValue(withValue(factoryList(), 8000, 2), 34, 41));
    host::ispSetDNState(0, 2);
    ISensorController& c = started("(max_scheme=1)");
    EXPECT_TRUE(c.isSchemeByDN());
    EXPECT_EQ(0, c.getCurScheme());
    EXPECT_EQ(41, host::ispValue(0, 34));
    EXPECT_TRUE(passesRun(3));
    EXPECT_EQ(0, c.getCurScheme());
    EXPECT_EQ(0, c.setParameter(34, 70, true));
    EXPECT_EQ(0, c.flush());
    std::vector<KeyVal> expected = withValue(withValue(factoryList(), 8000, 2), 34, 70);
    EXPECT_TRUE(FileHoldsRecords(schemeFilePath(0), expected));
}

}  // namespace
