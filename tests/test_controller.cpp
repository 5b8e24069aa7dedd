// Controller object: start values, the command gates to the ISP, video notifications and accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "GThread.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "IspTrace.h"
#include "VideoStreamModule.h"
#include "ia_ioctrl.h"

using ::testing::HasSubstr;
using ::testing::Not;

using testsupport::DeviceRootTest;
using testsupport::ispCommandsCalled;
using testsupport::lockZoomFocus;
using testsupport::StdoutCapture;

namespace {

// Exercises ISensorController without calling init, so what is seen comes from the object itself
// and not from a loaded configuration. The tests prepare the simulated ISP and video module, send
// commands through doIaCmd, doIaCmd_User or notifyToVideo, and then compare the results with the
// recorded trace. Injected failure codes serve as markers: such a code comes back only if the
// command really reached the ISP. The trace builds up during a test, so it is cleared between
// cases, and the machine information file is written before the controller that depends on it is
// created.
void writeMachineInfo(int deviceType) { testsupport::writeMachineInfo(deviceType, "Hi3516AV200Thermal", "T1"); }

}  // namespace

class ControllerTest : public DeviceRootTest {};

TEST_F(ControllerTest, FreshControllerHasStartValues) {
    ISensorController controller;
    EXPECT_FALSE(controller.getSensorStatus());
    EXPECT_EQ(controller.getFlags(), 0u);
    EXPECT_EQ(controller.getCameraID(), 1);
    EXPECT_EQ(controller.getCurScheme(), -1);
    EXPECT_EQ(controller.getLastScheme(), -1);
    EXPECT_EQ(controller.getKeyValSum(), 0u);
    EXPECT_EQ(controller.getKeyCmdNum(), 150u);
    EXPECT_EQ(controller.getVersionNumber(), 8u);
    EXPECT_EQ(ISensorControllerTestAccess::lastSchedule(controller), 255u);
    EXPECT_FALSE(controller.isLprMode());
    EXPECT_FALSE(controller.isSchemeByTime());
    EXPECT_FALSE(controller.isSchemeByDN());
    EXPECT_EQ(controller.getSchemeArray(0), nullptr);
    EXPECT_EQ(controller.getKeyCmdMap(), nullptr);
    EXPECT_EQ(ISensorControllerTestAccess::scratchArray(controller), nullptr);
    EXPECT_EQ(ISensorControllerTestAccess::factoryArray(controller), nullptr);

    // The configuration record is zero before any init.
    const SysConfig& conf = controller.getSysConfig();
    EXPECT_EQ(controller.getSensorType(), 0);
    EXPECT_EQ(conf.nSchemeSum, 0u);
    EXPECT_EQ(conf.pstUIFile, nullptr);
    EXPECT_EQ(conf.szUIStyle, nullptr);
    EXPECT_EQ(conf.moduleConfig.szDetail[0], '\0');

    bool wdr = false;
    EXPECT_TRUE(controller.getShowWDRFalg(wdr));
    EXPECT_TRUE(wdr);
    SensorZoomFocusParam param;
    param.setLockZoomFocusEnable(true);
    EXPECT_EQ(controller.getSensorZoomFocusParam(param), SNS_SUCCESS);
    EXPECT_FALSE(param.getLockZoomFocusEnable());

    // Construction alone sends nothing.
    EXPECT_TRUE(host::trace().empty());
}

TEST_F(ControllerTest, SensorThreadIsCreatedButNotStarted) {
    ISensorController controller;
    const GThread* thread = controller.getSensorThreadObject();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->getName(), "SensorThread");
    EXPECT_FALSE(thread->isRunning());
}

TEST_F(ControllerTest, GateHoldsBackZoomFocusCommandsWhileLocked) {
    ISensorController controller;
    // Held-back commands must not reach the ISP at all: a failure injected
    // for them would show in the result.
    for (uint32_t cmd : {1535u, 1536u, 1600u, 1616u, 1617u}) host::ispInjectFailure(-1, cmd, -1, 7);

    // The cases sit on the edges of the held-back commands: 1536 and 1616 are stopped while their
    // neighbours 1535 and 1617 pass, even when locked.
    struct Case {
        uint32_t cmd;
        bool sentWhenLocked;
    } cases[] = {{1535, true}, {1536, false}, {1600, false}, {1616, false}, {1617, true}};

    for (bool lock : {true, false}) {
        lockZoomFocus(controller, lock);
        for (const Case& c : cases) {
            SCOPED_TRACE("lock " + std::to_string(lock) + " cmd " + std::to_string(c.cmd));
            host::clearTrace();
            int value = 5;
            bool sent = !lock || c.sentWhenLocked;
            // The injected 7 proves that the command was sent. A held-back command returns 0, so
            // its caller sees no error, and the empty trace confirms that nothing went out.
            EXPECT_EQ(controller.doIaCmd(c.cmd, IA_CMD_OPT_SET, &value), sent ? 7 : 0);
            EXPECT_EQ(ispCommandsCalled(), sent ? std::vector<uint32_t>{c.cmd} : std::vector<uint32_t>{});
        }
    }

    SensorZoomFocusParam param;
    lockZoomFocus(controller, true);
    controller.getSensorZoomFocusParam(param);
    EXPECT_TRUE(param.getLockZoomFocusEnable());
}

TEST_F(ControllerTest, GateUsesChannelOfCameraAndPassesResultAndValue) {
    ISensorController controller;
    struct Case {
        int camera;
        int channel;
    } cases[] = {{1, 0}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        controller.setChannelID(c.camera);
        EXPECT_EQ(controller.getCameraID(), c.camera);
        host::clearTrace();
        // The value differs per camera, 61 for camera 1 and 62 for camera 2, so reading from the
        // wrong channel would show.
        host::ispSetValue(c.channel, 34, 60 + c.camera);

        int value = 0;
        EXPECT_EQ(controller.doIaCmd(34, IA_CMD_OPT_GET, &value), SNS_SUCCESS);
        EXPECT_EQ(value, 60 + c.camera);
        value = 41;
        EXPECT_EQ(controller.doIaCmd(49, IA_CMD_OPT_SET, &value), SNS_SUCCESS);
        EXPECT_EQ(host::ispValue(c.channel, 49), 41);

        // The failure is set for this channel only, so getting -9 back also proves that the
        // command went to the right one.
        host::ispInjectFailure(c.channel, 50, IA_CMD_OPT_SET, -9);
        EXPECT_EQ(controller.doIaCmd(50, IA_CMD_OPT_SET, &value), -9);

        std::vector<host::TraceEvent> calls = host::ispCalls();
        // The failing call is recorded as well, which makes three: the get of 34 and the sets of
        // 49 and 50, in that order.
        ASSERT_EQ(calls.size(), 3u);
        for (const host::TraceEvent& e : calls) EXPECT_EQ(e.channel, c.channel);
        EXPECT_EQ(calls[0].option, IA_CMD_OPT_GET);
        EXPECT_EQ(calls[1].option, IA_CMD_OPT_SET);
    }
}

TEST_F(ControllerTest, GatePrintsBeginAndEndLinesAboveLevel5) {
    ISensorController controller;
    host::ispSetValue(0, 34, 77);
    int value = 3;
    StdoutCapture capture;

    capture.start();
    controller.doIaCmd(34, IA_CMD_OPT_GET, &value);
    // Without a raised debug level the gate prints nothing.
    EXPECT_EQ(capture.stop(), "");

    testsupport::setDebugSign("6\n");
    // The first get overwrote value with 77. It is set back to 3 so that the begin line, printed
    // before the call, and the end line, printed after it, show different values.
    value = 3;
    capture.start();
    controller.doIaCmd(34, IA_CMD_OPT_GET, &value);
    std::string console = capture.stop();
    const std::string beginLine =
        "====================== cmd:34 dir:1 val:3 ======m_nCameraID=(1)===============begin\n";
    const std::string endLine = "====================== cmd:34 dir:1 val:77 =====================end\n";
    ASSERT_THAT(console, HasSubstr(beginLine));
    ASSERT_THAT(console, HasSubstr(endLine));
    EXPECT_LT(console.find(beginLine), console.find(endLine));

    // A held-back command prints its begin line only.
    lockZoomFocus(controller, true);
    capture.start();
    controller.doIaCmd(1536, IA_CMD_OPT_SET, &value);
    console = capture.stop();
    // A set prints dir:0 and a get dir:1. The 77 is left over from the get above, and the end line
    // is missing because the gate returns before the call.
    EXPECT_THAT(console, HasSubstr("cmd:1536 dir:0 val:77 ======m_nCameraID=(1)===============begin\n"));
    EXPECT_THAT(console, Not(HasSubstr("end\n")));
}

TEST_F(ControllerTest, UserGateSendsWhileIdle) {
    // A fresh controller has no flag bit set, so one-shot commands go through
    // (the start-up and busy bits are raised only by init, reset, restore and switching).
    ISensorController controller;
    host::ispInjectFailure(0, 1552, IA_CMD_OPT_SET, 4);
    int value = 1;
    EXPECT_EQ(controller.doIaCmd_User(1552, IA_CMD_OPT_SET, &value), 4);
    EXPECT_EQ(controller.doIaCmd_User(17, IA_CMD_OPT_SET, &value), SNS_SUCCESS);
    EXPECT_EQ(ispCommandsCalled(), (std::vector<uint32_t>{1552, 17}));

    // It keeps the zoom/focus hold-back of the gate.
    lockZoomFocus(controller, true);
    host::clearTrace();
    // The failure 4 injected for 1552 is still in place, so the result 0 shows that the command
    // was stopped before the ISP.
    EXPECT_EQ(controller.doIaCmd_User(1552, IA_CMD_OPT_SET, &value), 0);
    EXPECT_TRUE(ispCommandsCalled().empty());
}

TEST_F(ControllerTest, NotifyToVideoUsesCameraNumber) {
    ISensorController controller;
    // Without a video module the call does nothing and still returns 0.
    EXPECT_EQ(controller.notifyToVideo(2560, 1), 0);  // no module yet
    EXPECT_TRUE(host::videoNotifications().empty());

    VideoStreamModule video;
    controller.setVideoStreamModule(&video);
    EXPECT_EQ(controller.notifyToVideo(2560, 1), 0);
    controller.setChannelID(2);
    host::videoRefuseKey(2576, -5);
    // The module's refusal is handed back unchanged, and the refused notification is recorded too,
    // hence two entries below.
    EXPECT_EQ(controller.notifyToVideo(2576, 3), -5);

    std::vector<host::TraceEvent> notes = host::videoNotifications();
    ASSERT_EQ(notes.size(), 2u);
    // Video channels follow the camera number, 1 and 2, whereas the ISP channels for the same
    // cameras are 0 and 1.
    EXPECT_EQ(notes[0].channel, 1);
    EXPECT_EQ(notes[0].cmd, 2560u);
    EXPECT_EQ(notes[0].value, 1);
    EXPECT_EQ(notes[1].channel, 2);
    EXPECT_EQ(notes[1].cmd, 2576u);
    EXPECT_EQ(notes[1].value, 3);
}

TEST_F(ControllerTest, DeviceTypeDecidesCameraAndVideoChannel) {
    struct Case {
        int deviceType;  // 0: no machine information file
        int cameraAfterSet1;
        int ispChannel;
        int videoChannel;
    } cases[] = {
        {13, 2, 1, 1},  // dual-sensor thermal device: always camera 2, video channel 1
        {14, 1, 0, 1},
        {1, 1, 0, 1},
        {0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceType);
        // Removes the file left by the case before, so that type 0 really runs without one.
        std::remove(testsupport::hostPath(testsupport::kMachineInfoFile).c_str());
        if (c.deviceType != 0) writeMachineInfo(c.deviceType);
        host::clearTrace();

        ISensorController controller;
        VideoStreamModule video;
        controller.setVideoStreamModule(&video);
        controller.setChannelID(1);
        // On type 13 a request for camera 1 ends up as camera 2, so the ISP channel becomes 1 as
        // well.
        EXPECT_EQ(controller.getCameraID(), c.cameraAfterSet1);
        int value = 0;
        controller.doIaCmd(34, IA_CMD_OPT_GET, &value);
        controller.notifyToVideo(2560, 0);
        ASSERT_EQ(host::ispCalls().size(), 1u);
        EXPECT_EQ(host::ispCalls()[0].channel, c.ispChannel);
        ASSERT_EQ(host::videoNotifications().size(), 1u);
        EXPECT_EQ(host::videoNotifications()[0].channel, c.videoChannel);
    }

    // On device type 13 the video channel stays 1 even for camera 2.
    writeMachineInfo(13);
    host::clearTrace();
    ISensorController controller;
    VideoStreamModule video;
    controller.setVideoStreamModule(&video);
    controller.setChannelID(2);
    controller.notifyToVideo(2560, 0);
    ASSERT_EQ(host::videoNotifications().size(), 1u);
    // Without the type 13 file, camera 2 would notify channel 2, as in the test of notifyToVideo
    // above.
    EXPECT_EQ(host::videoNotifications()[0].channel, 1);
}

TEST_F(ControllerTest, BeawayFlagIsSharedByAllControllers) {
    ISensorController first;
    ISensorController second;
    // Starts as the opposite of the expected answer, so that a getter which writes nothing would
    // be noticed.
    bool show = false;
    EXPECT_TRUE(first.getShowBeawayFalg(show));
    EXPECT_TRUE(show);
    EXPECT_TRUE(getshowBeawayFalg());

    // Set through one controller and read through the other and through the global, which shows
    // that there is a single flag behind all three.
    first.setShowBeawayFalg(false);
    EXPECT_TRUE(second.getShowBeawayFalg(show));
    EXPECT_FALSE(show);
    EXPECT_FALSE(g_bShoWBeawayFalg.load());

    // Besides testing the free function, this puts the process-wide flag back to true, the value
    // the tests expect at their start.
    setshowBeawayFalg(true);
    EXPECT_TRUE(first.getShowBeawayFalg(show));
    EXPECT_TRUE(show);

    // The WDR flag belongs to each controller.
    first.setShowWDRFalg(false);
    bool wdr = true;
    first.getShowWDRFalg(wdr);
    EXPECT_FALSE(wdr);
    second.getShowWDRFalg(wdr);
    EXPECT_TRUE(wdr);
}
