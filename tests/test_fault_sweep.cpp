// Fault injection sweep over a started controller: every key of the key-command
// map and the public operations, with the ISP failing in each return-code class
// (-1, -4, -5 and another value), the video module refusing, the zoom/focus lock
// holding lens commands back, and the storage failing under start-up. Each case
// checks the result, the exact list of failed checks in the error log, the
// failure line of parameter application, and what the cache records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "Console.h"
#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "IspTrace.h"
#include "KeyHandlers.h"
#include "ModuleConfigure.h"
#include "Records.h"
#include "StyleFixture.h"
#include "VideoStreamModule.h"

using ::testing::HasSubstr;
using testsupport::HasSubstrIf;

namespace {

using testsupport::ispSaw;
using testsupport::kErrorLog;
using testsupport::lockZoomFocus;
using testsupport::loggedChecks;
using testsupport::readDeviceFile;
using testsupport::SameSnapshot;
using testsupport::schemeFilePath;
using testsupport::Snapshot;
using testsupport::writeDeviceFile;

// Path on the device, not on the build host: the test helpers map it into a temporary tree, and
// fileFailOpen in the storage tests takes the same device path. The document has to be in place
// before init, because start-up takes its parameter set from it.
const char* const kStyleFile = "/hd1/moduleConfig/sensorConfig/style/Style.xml";
// User schemes 0 and 1. The same number is also the index of the factory record in a snapshot, so
// now[kSchemeSum] is now[2]. It has to agree with the max_scheme that SetUp writes into
// moduleConfig.xml, since a factory reset restarts from that file.
const int kSchemeSum = 2;
// The first three codes make parameter application print its failure line; 7 stands for the codes
// that fail just as much but print nothing. Tests built on this list therefore have to allow for
// the line being there for -1, -4 and -5 and not for 7.
const int kRcClasses[] = {-1, -4, -5, 7};

// The rows of the key-command map, read from a controller's own map.
std::vector<keycmd> mapRows() {
    // This controller is never initialised; it exists to build the map. The rows are copied into
    // the vector before releaseKeyCmdMap, because after that call the array they came from may no
    // longer be read.
    ISensorController objController;
    ISensorControllerTestAccess::buildKeyCmdMap(objController);
    std::vector<keycmd> rows(objController.getKeyCmdMap(), objController.getKeyCmdMap() + objController.getKeyCmdNum());
    ISensorControllerTestAccess::releaseKeyCmdMap(objController);
    return rows;
}

// Every key of the map in the style: the scheme keys first (fixed scheme mode,
// the window 00:00-24:00), then the others in map order. 10 and 11 are trimmed
// away at start-up by the two display flags.
std::string styleDocument(const std::vector<keycmd>& rows) {
    std::string xml = "<style>\n  <tab key=\"scheme\">\n";
    for (u32 key : {8000u, 8001u, 8002u, 8003u, 8004u})
        xml += "    <item id=\"" + std::to_string(key) + "\" value=\"" + (key == 8003 ? "24" : "0") + "\"/>\n";
    xml += "  </tab>\n  <tab key=\"image\">\n";
    for (const keycmd& row : rows) {
        // The scheme keys were written into the first tab above; without this skip they would
        // appear in the document twice.
        if (row.key >= 8000 && row.key <= 8004) continue;
        // Key 49 gets 4 because start() gives the ISP the range 1 2 4 8 for it, and 4 has a
        // neighbour on both sides for the shutter steps. Keys 10, 11, 2384 and 2385 start at 0,
        // all others at 1, so 34 starts at 1 and its first increment gives 2.
        int value = row.key == 49 ? 4 : (row.key == 10 || row.key == 11 || row.key == 2384 || row.key == 2385) ? 0 : 1;
        xml += "    <item id=\"" + std::to_string(row.key) + "\" value=\"" + std::to_string(value) + "\"/>\n";
    }
    return xml + "  </tab>\n</style>\n";
}

ModuleConfigure moduleConfig() { return testsupport::moduleConfigWithSchemes(kSchemeSum); }

// Clears what the tests inject (video refusals are always set for every key).
void clearInjected() {
    // Covers the ISP, video and file faults. It does not release the zoom/focus lock and does not
    // put back values set with ispSetValue or ispSetDNState, so a test that uses those has to undo
    // them itself.
    host::ispClearFailures();
    host::videoRefuseKey(-1, 0);
    host::fileClearFaults();
}

// A device tree whose style holds every key of the map, and a controller
// started on it at debug level 6 (so the failure lines of parameter
// application are printed). The library's console output is captured while
// the library runs (the expectations print outside the captures); the tail of
// it is shown when the test fails.
class FaultSweepTest : public testsupport::ConsoleTest {
protected:
    // Everything start-up reads is written here, before any controller exists, so a test can still
    // replace a file between SetUp and its start. The capture is paused straight away because the
    // expectations and gtest's own output belong on the terminal.
    void SetUp() override {
        ConsoleTest::SetUp();
        pauseCapture();
        setshowBeawayFalg(true);
        m_vecRows = mapRows();
        writeDeviceFile(kStyleFile, styleDocument(m_vecRows));
        writeDeviceFile("/hd1/moduleConfig/sensorConfig/styleDiversity/StyleDiversity.xml",
                        "<entry nosuchfield=\"1\"/>\n");
        testsupport::writeMachineInfo(1);
        // What a factory reset at debug level 6 restarts from.
        writeDeviceFile(
            "/hd1/moduleConfig/moduleConfig.xml",
            "<moduleConfig>\n  <module id=\"3\" hardwareModel=\"HostCam\" parameters=\"app\" detail=\"(max_scheme=" +
                std::to_string(kSchemeSum) + ")\"/>\n</moduleConfig>\n");
        testsupport::setDebugSign("6\n");
    }

    // Also runs after a failed ASSERT has left a test halfway, so faults and the lock may still be
    // on. They are taken off before uinit, which then shuts down under normal conditions. The
    // pointer is null when the test stopped its controller itself.
    void TearDown() override {
        clearInjected();
        beginCapture();
        if (m_pCtrl) {
            lockZoomFocus(*m_pCtrl, false);
            m_pCtrl->uinit();
            m_pCtrl.reset();
        }
        endCapture();
        setshowBeawayFalg(true);
        ConsoleTest::TearDown();
    }

    // A started controller on the camera; the ISP lists 49 with the range 1 2 4 8.
    ISensorController& start(int p_nCamera = 1) {
        // The ISP counts channels from 0 and the controller counts cameras from 1, so camera 2 is
        // channel 1 here. The list and range are set before init so that they are there if
        // start-up asks for them. With 49 as the single listed command, it is the one key whose
        // range or correction the tests can make fail.
        host::ispSetCommandList(p_nCamera - 1, {49});
        host::IspRange range;
        range.kind = 0;
        range.defaultValue = 4;
        range.items = {1, 2, 4, 8};
        host::ispSetRange(p_nCamera - 1, 49, range);
        m_pCtrl.reset(new ISensorController());
        m_pCtrl->setChannelID(p_nCamera);
        // The controller gets a plain pointer to the fixture's video module and does not own it.
        // Channel and module are both set before init, as they have to be for start-up to run on
        // the right camera.
        m_pCtrl->setVideoStreamModule(&m_objVideo);
        beginCapture();
        bool bStarted = m_pCtrl->init(moduleConfig());
        endCapture();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a reference. A failed start is reported here
        // and the test goes on with the controller it got.
        EXPECT_TRUE(bStarted);
        EXPECT_EQ(inited_flag, m_pCtrl->getFlags());
        return *m_pCtrl;
    }

    // Captures the console (and empties the error log) for one case.
    void beginCapture() {
        // Emptying the log here sets the reach of loggedChecks(): it reports what was logged since
        // the last beginCapture. After several under() calls in a row it therefore speaks for the
        // last of them, so a check list has to be read right after the call it belongs to.
        testsupport::clearErrorLog();
        resumeCapture();
    }
    // The console output of the case; standard output is the terminal again.
    std::string endCapture() { return pauseCapture(); }

    // The snapshot holds the user schemes at index 0 and 1 and the factory values at index 2.
    // Comparing two of them covers all records, not just those of the current scheme.
    Snapshot snapshot() const { return testsupport::snapshotOf(*m_pCtrl, kSchemeSum); }

    // Runs one call with faults injected, the console captured and the error
    // log emptied beforehand; the faults are cleared before it returns.
    template <class Fn>
    auto under(const std::function<void()>& p_fnInject, Fn p_fnCall) -> decltype(p_fnCall()) {
        // The log is emptied before the faults go in, and the faults are cleared before the
        // capture ends, so the expectations that follow read files and cache with nothing
        // injected. The call has to return a value, since its result is kept in a variable while
        // the cleanup runs.
        beginCapture();
        p_fnInject();
        auto result = p_fnCall();
        ++m_nFaultCalls;
        clearInjected();
        m_strLastConsole = endCapture();
        return result;
    }

    // One expected difference between two snapshots. The scheme is the snapshot index, so {0, 34,
    // 2} says that key 34 of scheme 0 now holds 2.
    struct Change {
        u32 scheme;
        u32 key;
        int32_t value;
    };
    // The cache now holds what it held in p_before, with the changes.
    void expectCache(const Snapshot& p_before, const std::vector<Change>& p_vecChanges) {
        // Compares whole snapshots, so a write to some other key or scheme fails the test just as
        // a missing change does. An empty list of changes states that the call recorded nothing.
        Snapshot expected = p_before;
        for (const Change& ch : p_vecChanges) set(expected, ch.scheme, ch.key, ch.value);
        EXPECT_TRUE(SameSnapshot(expected, snapshot()));
    }

    // The value scheme 0's file holds for a key (the last save).
    static int32_t saved(u32 p_nKey) { return testsupport::schemeFileValue(0, p_nKey); }

    // Changes the first record with the key and stops. A key the scheme does not hold leaves the
    // snapshot as it was, so a change naming such a key adds nothing to the expectation.
    static void set(Snapshot& s, u32 p_nScheme, u32 p_nKey, int32_t p_nValue) {
        for (KeyVal& kv : s[p_nScheme])
            if (kv.key == p_nKey) {
                kv.value = p_nValue;
                return;
            }
    }

    // Looks in whichever scheme is current at the moment of the call. After a switch to scheme 1
    // the same key can give another value, while saved() goes on reading scheme 0.
    int32_t cached(u32 p_nKey) {
        return testsupport::recordedValue(*m_pCtrl, static_cast<u32>(m_pCtrl->getCurScheme()), p_nKey);
    }

    std::vector<keycmd> m_vecRows;
    std::string m_strLastConsole;  // console of the last call run by under()
    int m_nFaultCalls = 0;         // calls run by under()
    // Declared before the controller because members are destroyed in reverse order: the
    // controller, which holds a pointer to this module, goes first.
    VideoStreamModule m_objVideo;
    std::unique_ptr<ISensorController> m_pCtrl;
};

// ---- Every key of the map ------------------------------------------------

enum class FaultKind { Isp, Video, LockedLensAndIsp };
// For the two ISP kinds rc is the code the ISP returns; for Video it is the module's answer to a
// notification. The kind decides what is injected and which branch of expectedForKey applies.
struct Fault {
    FaultKind kind;
    int rc;
};

// These texts are the condition of a failed check exactly as the error log shows it. They are
// compared as whole strings, so rewording a condition in the library, or renaming a variable in
// it, means changing the text here too.
const char* const kCheckHandlerIsp = "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)";
const char* const kCheckDisVideo = "SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)";
const char* const kCheckPanoVideo = "SNS_SUCCESS == notifyToVideo(nKey, nVal)";
const char* const kCheckMirrorVideo = "SNS_SUCCESS == notifyToVideo(p_nKey, nMirror)";
const char* const kCheckBeawayMirrorVideo = "SNS_SUCCESS == notifyToVideo(IA_CMD_UI_MIRROR, nMirror)";
const char* const kCheckBeawayVideo = "SNS_SUCCESS == notifyToVideo(p_nKey, nBeaway)";

// What a write of one key gives under a fault, as the handlers' rules say.
struct KeyExpectation {
    int handlerResult = 0;  // 0: the write succeeds and is recorded
    // In the order the log shows them. The sweep compares complete lists, so an extra check, a
    // missing one or two swapped ones all fail.
    std::vector<std::string> checks;
};

// Works out the rules in order, and the order counts: camera 2's inline keys come before
// everything, then the video faults, then the lock, and what is left is a plain ISP failure. A
// branch that does not touch e says that the write succeeds without logging anything.
KeyExpectation expectedForKey(const keycmd& row, const Fault& fault, int p_nCamera) {
    KeyExpectation e;
    // The handler the row names, told apart by the tests' own handler table.
    const KeyHandler h = testsupport::keyHandlerOfRow(row);
    // These two handlers pass through the gate that the zoom/focus lock can close. A lens command
    // sent by another handler is not held back, which is why bLens below asks for both.
    const bool bGate = h == &ISensorController::doIaCmd || h == &ISensorController::doIaCmd_User;
    // For these two handlers the video module's answer is the result of the write. A video refusal
    // fails them, while an ISP failure is merely logged.
    const bool bVideoFramed = h == &ISensorController::doHwdr || h == &ISensorController::doImageAdjust;
    const bool bBypass = p_nCamera == 2 && (row.key == 2384 || row.key == 2416 || row.key == 8201 || row.key == 8217);
    // The range is over ISP command numbers, both ends included, not over keys. Zoom in, 1569,
    // lies inside it; the PTZ run state, 1632, and the autofocus statistic, 1648, lie above it and
    // are not lens commands for the lock.
    const bool bLens = row.ia_cmd >= 1536 && row.ia_cmd <= 1616 && bGate;
    if (bBypass) {
        // Camera 2 applies these inline and ignores the handler's result.
        if (fault.kind == FaultKind::Video && row.key == 2384) e.checks = {kCheckMirrorVideo};
        if (fault.kind == FaultKind::Video && row.key == 2416) e.checks = {kCheckDisVideo};
        return e;
    }
    if (fault.kind == FaultKind::Video) {
        // A refused notification becomes the result here and nowhere else in this branch. With the
        // answer 3 the write returns minus the key but prints no failure line, because 3 is not
        // one of the codes that print one.
        if (bVideoFramed) e.handlerResult = fault.rc;
        if (h == &ISensorController::doDIS) e.checks = {kCheckDisVideo};
        if (h == &ISensorController::doIaCmd_PanoTuning) e.checks = {kCheckPanoVideo};
        if (h == &ISensorController::doMirror) e.checks = {kCheckMirrorVideo};
        // This handler notifies the video module twice, first about the mirror and then about its
        // own key. Both refusals are logged, in that order, and the write still counts as done.
        if (h == &ISensorController::doBeaway) e.checks = {kCheckBeawayMirrorVideo, kCheckBeawayVideo};
        return e;
    }
    // Other keys fall through to the ISP rules below: the lock changes nothing for them, and the
    // injected code reaches their handler.
    if (fault.kind == FaultKind::LockedLensAndIsp && bLens) return e;  // held back: reported as done
    if (bVideoFramed)
        e.checks = {kCheckHandlerIsp};  // the video answer decides
    else if (h != &ISensorController::doIaCmd_PanoTuning && h != nullptr)
        e.handlerResult = fault.rc;
    return e;
}

std::string faultName(const Fault& f) {
    switch (f.kind) {
        case FaultKind::Isp:
            return "ISP fails with " + std::to_string(f.rc);
        case FaultKind::Video:
            return "video module refuses with " + std::to_string(f.rc);
        case FaultKind::LockedLensAndIsp:
            return "zoom/focus lock on, ISP fails with " + std::to_string(f.rc);
    }
    // Every enumerator returns inside the switch, so this is reached just for a value outside the
    // enum; it gives the function a result on that path too.
    return "";
}

class KeySweepTest : public FaultSweepTest, public ::testing::WithParamInterface<int> {};

// Writes every key of the map under every fault, in both modes, on camera 1 and 2.
TEST_P(KeySweepTest, EveryKeyUnderEveryFault) {
    const int nCamera = GetParam();
    ISensorController& c = start(nCamera);
    // The loop below reads and expects records in scheme 0 by number, so the sweep is meaningful
    // just while scheme 0 is the current one.
    ASSERT_EQ(0, c.getCurScheme());
    ASSERT_EQ(m_vecRows.size() - 2, c.getKeyValSum()) << "every key but 10 and 11 is in the store";
    // Ties the sweep to the known number of rows. When a key is added to or taken from the map,
    // this line fails first and points at expectedForKey, whose rules may need the new key.
    ASSERT_EQ(testsupport::kKeyCmdMapRows, m_vecRows.size());

    std::vector<Fault> faults;
    // Four ISP codes, two video answers and one locked case make seven faults. With the two write
    // modes that is fourteen cases for each row of the map.
    for (int rc : kRcClasses) faults.push_back({FaultKind::Isp, rc});
    faults.push_back({FaultKind::Video, -1});
    // Paired with -1 above: both refuse, but -1 is a code that prints the failure line and 3 is
    // not.
    faults.push_back({FaultKind::Video, 3});
    faults.push_back({FaultKind::LockedLensAndIsp, -1});

    int nCases = 0;
    for (const keycmd& row : m_vecRows) {
        for (const Fault& fault : faults) {
            for (bool bCache : {true, false}) {
                SCOPED_TRACE(std::string(row.key_name) + " (" + std::to_string(row.key) + "), " + faultName(fault) +
                             (bCache ? ", compare-and-record" : ", force"));
                // Taken anew for each case, because successful compare-and-record writes move the
                // cache on. The expectation is always relative to the state just before the write.
                Snapshot before = snapshot();
                u32 nOld = 0;
                // Keys 10 and 11 are in the map but were trimmed from the store, so the lookup
                // gives a negative result for them. Their writes still reach a handler, but there
                // is no record to update.
                bool bInCache = c.getKeyValFromCache(0, row.key, nOld) >= 0;
                // The new value differs from the cached one, so compare-and-record has a change to
                // apply: 1 becomes 2. Key 8000 skips 0 to 2 and goes 0, 3, 4 and so on, because 2
                // puts the controller into day/night mode, where its own thread changes the scheme
                // in the middle of the sweep.
                int32_t nValue = row.key == 8000
                                     ? (static_cast<int32_t>(nOld) >= 3 ? static_cast<int32_t>(nOld) + 1 : 3)
                                     : static_cast<int32_t>(nOld) + 1;
                beginCapture();
                switch (fault.kind) {
                    case FaultKind::Isp:
                        // The fault is set on the row's ISP command, not on its key, since the
                        // command is what the handler sends. The two numbers can differ.
                        host::ispInjectFailure(-1, row.ia_cmd, 0, fault.rc);
                        break;
                    case FaultKind::Video:
                        host::videoRefuseKey(-1, fault.rc);
                        break;
                    case FaultKind::LockedLensAndIsp:
                        lockZoomFocus(c, true);
                        // The ISP fault is added to the lock on purpose. If a held-back lens
                        // command were sent after all, it would fail, and the expected result of 0
                        // would not hold.
                        host::ispInjectFailure(-1, row.ia_cmd, 0, fault.rc);
                        break;
                }
                int nResult = c.setParameter(static_cast<int>(row.key), nValue, bCache);
                // Faults and lock go before any expectation, so reading the cache is not affected
                // by them. The lock is released in every case, although just one kind sets it.
                clearInjected();
                lockZoomFocus(c, false);
                std::string console = endCapture();
                ++nCases;

                KeyExpectation e = expectedForKey(row, fault, nCamera);
                // setParameter reports which key failed, not why: key 34 refused with -4 gives
                // -34, and with 7 it gives -34 as well. The ISP's code can be seen in the failure
                // line alone.
                EXPECT_EQ(e.handlerResult == 0 ? 0 : -static_cast<int>(row.key), nResult);
                EXPECT_EQ(e.checks, loggedChecks());
                Snapshot expected = before;
                // Three conditions together make a record change: compare-and-record mode, a key
                // in the store, and a handler that reported success. A forced write reaches the
                // hardware and leaves the cache as it was.
                if (bCache && bInCache && e.handlerResult == 0) set(expected, 0, row.key, nValue);
                EXPECT_TRUE(SameSnapshot(expected, snapshot())) << "the cache records what the rules say";
                // Rebuilt from the row's own fields, so the line is checked for the right name,
                // key, value, handler and command in one comparison. The code at its end is the
                // handler's, not the negative key returned to the caller.
                std::string failLine = "set " + std::string(row.key_name) + " (" + std::to_string(row.key) + "," +
                                       std::to_string(nValue) + ") func:" + row.func_name +
                                       " ia_cmd:" + std::to_string(row.ia_cmd) +
                                       " ~~~failed ia_ret=" + std::to_string(e.handlerResult) + "\n";
                bool bLinePrinted = e.handlerResult == -1 || e.handlerResult == -4 || e.handlerResult == -5;
                EXPECT_THAT(console, HasSubstrIf(bLinePrinted, failLine)) << failLine;
            }
        }
    }
    // The controller still works after the sweep.
    int nValue = 0;
    // One read and one write without faults show that no injection is left over from the cases
    // above. The current value is read first because the sweep has left key 34 at a value that
    // depends on how many writes succeeded.
    beginCapture();
    bool bRead = c.getParameter(34, nValue);
    int nWrite = c.setParameter(34, nValue + 1, true);
    endCapture();
    EXPECT_TRUE(bRead);
    EXPECT_EQ(0, nWrite);
    EXPECT_EQ(nValue + 1, cached(34));
    RecordProperty("key_fault_cases", nCases);
    // Printed after endCapture, otherwise the line would land in the captured text and not on the
    // terminal. The count is recorded as a test property as well, so it is in gtest's report.
    printf("fault sweep, camera %d: %d key cases\n", nCamera, nCases);
}

// The generated names end in Camera1 and Camera2. gtest accepts letters, digits and underscores in
// such a suffix, and the suffixes have to be unique.
INSTANTIATE_TEST_SUITE_P(Cameras, KeySweepTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p_info) {
                             return "Camera" + std::to_string(p_info.param);
                         });

// ---- Every public operation ---------------------------------------------

std::function<void()> ispFails(uint32_t p_nCmd, int p_nOption, int p_nRc) {
    // Channel -1 covers whichever camera is running. As the tests use it, option 0 is the write, 1
    // the read, 2 the range query, 3 the correction of a value and 4 the execution status; -1
    // covers all options. The values are captured by copy, because the function runs after
    // ispFails has returned.
    return [=] { host::ispInjectFailure(-1, p_nCmd, p_nOption, p_nRc); };
}

const char* const kCheckGetParameter = "SNS_SUCCESS == doIaCmd(p_nKey, IA_CMD_OPT_GET, &p_nVal)";
// Three operations ask for the same command list and their check texts differ in how the channel
// is written: p_nChannel_id here, m_nCameraID-1 for the range query and p_channelID-1 for the
// style. That spelling is what lets a test say which of them logged the failure.
const char* const kCheckCorrectList =
    "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, (void*)(&dnaCmdList))";
const char* const kCheckCorrectValue =
    "SNS_SUCCESS == ia_ioctrl_v2(p_nChannel_id, (ia_cmd_e)p_pKeyval[index].key, IA_CMD_OPT_CORRECT_PARAM, "
    "&p_pKeyval[index].value)";
const char* const kCheckRangeList =
    "SNS_SUCCESS == ia_ioctrl_v2(m_nCameraID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, (void*)(&dnaCmdList))";
const char* const kCheckRangeRead =
    "SNS_SUCCESS == doIaCmd(p_nCmd, IA_CMD_OPT_GET_PARAM_RNAGE, (void*)(&stDynamicParam))";
const char* const kCheckStyleList =
    "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, IA_CMD_DYNAMIC_PARAMS_CMDS_GET, IA_CMD_OPT_GET, (void*)(&dnaCmdList))";
// Adjacent literals are joined without anything between them, so the blank after the comma at the
// end of the first piece belongs to the text. Losing it would make the comparison fail.
const char* const kCheckStyleRange =
    "SNS_SUCCESS == ia_ioctrl_v2(p_channelID-1, (ia_cmd_e)dnaCmdList.cmd_list[i], IA_CMD_OPT_GET_PARAM_RNAGE, "
    "(void*)(&dnaParamList))";
const char* const kCheckSwitch = "SNS_SUCCESS == setParameters(m_ppUserKeyVal[m_nCurScheme], m_nKeyValSum, true)";
// Logged when a scheme file could not be written in full. Its twin for reading, kCheckReadSize,
// differs in the last name alone: p_nKeyValNum instead of p_nKeyValSum.
const char* const kCheckSchemeSize = "nSize == sizeof(KeyVal)*p_nKeyValSum";

using Checks = std::vector<std::string>;

// The public operations, each under the ISP failing with every return-code
// class (and, where the operation talks to it, the video module refusing or
// the save failing): result, outputs, checks and cache. One case per
// operation group and class, each on a controller started for it, named
// EveryOperation/OperationFaultTest.UnderFaults/<group>_Rc<code>, so that one
// can be run alone (--gtest_filter='*/SetDNModeRefused_RcMinus4').
class OperationFaultTest;

// One row of the operation table. The name becomes part of a gtest name, so it may hold letters,
// digits and underscores and no blanks; the free text in what is shown in the trace of a failure.
// The method pointer is why the class is declared ahead of this struct.
struct OperationCase {
    const char* name;  // in the test's name
    const char* what;
    void (OperationFaultTest::*run)(ISensorController& c, int rc);
};

// gtest finds this by the type of the argument when it prints a parameter. Without it the struct
// would be shown as a dump of its bytes.
void PrintTo(const OperationCase& p_stCase, std::ostream* os) { *os << p_stCase.name; }

// Each method is the body of one case and gets a freshly started controller of camera 1 and one
// return code. The methods are public because the table further down takes their addresses from
// outside the class. A method whose fault has no ISP code leaves rc unnamed and still runs once
// per code.
class OperationFaultTest : public FaultSweepTest, public ::testing::WithParamInterface<std::tuple<OperationCase, int>> {
public:
    void setParametersTextStopsAtTheRefusedEntry(ISensorController& c, int rc);
    void setParameterOutsideTheMapGoesToTheIspUnderItsOwnNumber(ISensorController& c, int rc);
    void getParameterOfACachedKeyNeverAsksTheIsp(ISensorController& c, int rc);
    void getParameterOfAnUncachedKeyTheIspRefuses(ISensorController& c, int rc);
    void getParametersLeavesTheRefusedIdOut(ISensorController& c, int rc);
    void getAllParametersWithTheCommandListOrACorrectionRefused(ISensorController& c, int rc);
    void sensorCheckReturnsTheIspCode(ISensorController& c, int rc);
    void setMirrorModeRefusedWritesAndSavesNothing(ISensorController& c, int rc);
    void setMirrorModeWithTheVideoModuleRefusingIsAppliedAndSaved(ISensorController& c, int rc);
    void setDNModeRefused(ISensorController& c, int rc);
    void getSensorParamRangeWithTheCommandListOrTheRangeRefused(ISensorController& c, int rc);
    void lensIrisAndLightCommandsThroughTheGate(ISensorController& c, int rc);
    void lensCommandsHeldBackByTheZoomFocusLockReportSuccess(ISensorController& c, int rc);
    void lightExclusionStopsAtARefusedStep(ISensorController& c, int rc);
    void shutterSteppingWithARefusedReadOrWrite(ISensorController& c, int rc);
    void restoreAndRestoreAeModeWithARefusedKey(ISensorController& c, int rc);
    void resetToLastParametersStopsAtARefusedKey(ISensorController& c, int rc);
    void resetToLastParametersRecordsARefusedDayNightThreshold(ISensorController& c, int rc);
    void resetToLastParametersWithTheSchemeFileUnreadable(ISensorController& c, int);
    void setParamSchemeFinishesTheSwitchPastARefusedKey(ISensorController& c, int rc);
    void schemeModeFlushAndUIFilesDoNotDependOnTheIsp(ISensorController& c, int rc);
    void sensorThreadInDayNightModeFallsBackToSchemeZeroWhenTheStateQueryIsRefused(ISensorController& c, int rc);
    void getUIStyleFileWithTheCommandListOrARangeRefused(ISensorController& c, int rc);
    void flushWhoseSaveFailsKeepsTheFile(ISensorController& c, int);
    void resetParametersComesBackOnFactoryValuesPastARefusedKey(ISensorController& c, int rc);

protected:
    // The detail line of the store's switch and reload checks.
    std::string sumDetail() const { return "m_nKeyValSum(" + std::to_string(m_pCtrl->getKeyValSum()) + ")\n"; }
    // Nothing injected.
    static void none() {}
};

// setParameters (text) stops at the refused entry.
void OperationFaultTest::setParametersTextStopsAtTheRefusedEntry(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    // Each value is one above the cached one so that all three entries are real changes; from the
    // style's 1 the text is (34,2)(2337,2)(2353,2). Key 34 is applied and recorded, 2337 gives the
    // result -2337, and 2353 is never sent.
    int32_t v34 = cached(34) + 1, v2337 = cached(2337) + 1, v2353 = cached(2353) + 1;
    std::string text =
        "(34," + std::to_string(v34) + ")(2337," + std::to_string(v2337) + ")(2353," + std::to_string(v2353) + ")";
    host::clearTrace();
    EXPECT_EQ(-2337, under(ispFails(2337, 0, rc), [&] { return c.setParameters(text, true); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, {{0, 34, v34}});
    EXPECT_FALSE(ispSaw(2353, 0));
    before = snapshot();
    // The same text in force mode. The result is the same, but the first entry, although accepted,
    // is not recorded either, so no change is expected.
    EXPECT_EQ(-2337, under(ispFails(2337, 0, rc), [&] { return c.setParameters(text, false); }));
    expectCache(before, {});
}

// setParameter of a key outside the map goes to the ISP under its own number.
void OperationFaultTest::setParameterOutsideTheMapGoesToTheIspUnderItsOwnNumber(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    // Key 12 has no row, so the key itself serves as the ISP command and the fault is set on 12.
    // The failed lookup is logged as a check; the refusal is reported through the result -12 and,
    // except for code 7, through the console line.
    EXPECT_EQ(-12, under(ispFails(12, 0, rc), [&] { return c.setParameter(12, 5, true); }));
    EXPECT_EQ(Checks{"-1 != findFromKeyCmdMap(m_pKeyCmdMap, p_pKeyval[i].key, stKeyCmdTmp)"}, loggedChecks());
    EXPECT_THAT(m_strLastConsole, HasSubstrIf(rc != 7,
                                              "set unknow key (12,5) func:ISensorController::doIaCmd "
                                              "ia_cmd:12 ~~~failed ia_ret=" +
                                                  std::to_string(rc) + "\n"));
    expectCache(before, {});
}

// getParameter of a cached key never asks the ISP.
void OperationFaultTest::getParameterOfACachedKeyNeverAsksTheIsp(ISensorController& c, int rc) {
    // The read is made to fail so that a query sent by mistake would show twice: in the result and
    // in the trace. Starting from -99 makes it visible that the value was really filled in.
    host::clearTrace();
    int nValue = -99;
    EXPECT_TRUE(under(ispFails(34, 1, rc), [&] { return c.getParameter(34, nValue); }));
    EXPECT_EQ(cached(34), nValue);
    EXPECT_FALSE(ispSaw(34, 1));
    int nBeaway = -99, nMirror = -99;
    EXPECT_TRUE(under(ispFails(2385, 1, rc), [&] { return c.getBeaway(nBeaway); }));
    EXPECT_TRUE(under(ispFails(2384, 1, rc), [&] { return c.getMirrorValue(nMirror); }));
    EXPECT_EQ(cached(2385), nBeaway);
    EXPECT_EQ(cached(2384), nMirror);
    EXPECT_EQ(Checks{}, loggedChecks());
}

// getParameter of an uncached key the ISP refuses.
void OperationFaultTest::getParameterOfAnUncachedKeyTheIspRefuses(ISensorController& c, int rc) {
    int nValue = 0;
    // Key 153 is not in the store, so the read has to go to the ISP and its refusal becomes the
    // result.
    EXPECT_FALSE(under(ispFails(153, 1, rc), [&] { return c.getParameter(153, nValue); }));
    EXPECT_EQ(Checks{kCheckGetParameter}, loggedChecks());
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr("get key(153) val from 2a err"));
}

// getParameters leaves the refused id out.
void OperationFaultTest::getParametersLeavesTheRefusedIdOut(ISensorController& c, int rc) {
    std::string out = "old";
    // A refused id does not fail the call: it is missing from the text and logged. The earlier
    // content "old" is replaced, unlike in getAllParameters, which adds to what the string holds.
    EXPECT_TRUE(under(ispFails(153, 1, rc), [&] { return c.getParameters("(34,153,2337)", out); }));
    EXPECT_EQ("(34," + std::to_string(cached(34)) + ")(2337," + std::to_string(cached(2337)) + ")", out);
    EXPECT_EQ(Checks{kCheckGetParameter}, loggedChecks());
}

// getAllParameters with the command list or a correction refused.
void OperationFaultTest::getAllParametersWithTheCommandListOrACorrectionRefused(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    std::string out = "x";
    EXPECT_TRUE(under(ispFails(4112, 1, rc), [&] { return c.getAllParameters(out); }));
    // The text starts with the old content "x", which shows that the call appends. Key 8000 comes
    // first because the style document lists the scheme keys first.
    EXPECT_EQ(0u, out.find("x(8000,"));
    EXPECT_EQ(Checks{kCheckCorrectList}, loggedChecks());
    // Needed because the call appends; otherwise the second text would follow the first.
    out.clear();
    // Corrections are asked for the commands in the ISP's list, and start() put just 49 there.
    // When its correction is refused, the value from the cache is given out uncorrected.
    EXPECT_TRUE(under(ispFails(49, 3, rc), [&] { return c.getAllParameters(out); }));
    EXPECT_THAT(out, HasSubstr("(49," + std::to_string(cached(49)) + ")"));
    EXPECT_EQ(Checks{kCheckCorrectValue}, loggedChecks());
    expectCache(before, {});
}

// SensorCheck returns the ISP's code.
void OperationFaultTest::sensorCheckReturnsTheIspCode(ISensorController& c, int rc) {
    // The second field chooses the direction: 2 leads to a read, 1 to a write. The string is input
    // and output at once; a refused read leaves "0" in it, a refused write leaves it as it was.
    std::string read = "(5,2,0)";
    EXPECT_EQ(rc, under(ispFails(2816, 1, rc), [&] { return c.SensorCheck(read); }));
    EXPECT_EQ("0", read);
    std::string write = "(5,1,0)";
    EXPECT_EQ(rc, under(ispFails(2816, 0, rc), [&] { return c.SensorCheck(write); }));
    EXPECT_EQ("(5,1,0)", write);
    EXPECT_EQ(Checks{}, loggedChecks());
}

// setMirrorMode refused writes nothing and saves nothing.
void OperationFaultTest::setMirrorModeRefusedWritesAndSavesNothing(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    // The whole file is kept as bytes, since setMirrorMode saves by itself and a rewrite with any
    // difference would show here.
    std::vector<uint8_t> file = testsupport::readDeviceBytes(schemeFilePath(0));
    EXPECT_FALSE(under(ispFails(2384, 0, rc), [&] { return c.setMirrorMode(cached(2384) + 1); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, {});
    EXPECT_EQ(file, testsupport::readDeviceBytes(schemeFilePath(0)));
}

// setMirrorMode with the video module refusing is applied and saved.
void OperationFaultTest::setMirrorModeWithTheVideoModuleRefusingIsAppliedAndSaved(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    int32_t v = cached(2384) + 1;
    // The ISP accepts the mirror and just the video module refuses, so the operation reports
    // success and logs the refusal. The value is in the file without a flush, because a successful
    // setMirrorMode saves the scheme.
    EXPECT_TRUE(under([rc] { host::videoRefuseKey(-1, rc); }, [&] { return c.setMirrorMode(v); }));
    EXPECT_EQ(Checks{kCheckMirrorVideo}, loggedChecks());
    expectCache(before, {{0, 2384, v}});
    EXPECT_EQ(v, saved(2384));
}

// setDNMode refused.
void OperationFaultTest::setDNModeRefused(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    EXPECT_FALSE(under(ispFails(144, 0, rc), [&] { return c.setDNMode(cached(144) + 1); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, {});
}

// getSensorParamRange with the command list or the range refused.
void OperationFaultTest::getSensorParamRangeWithTheCommandListOrTheRangeRefused(ISensorController& c, int rc) {
    int nDefault = -7;
    std::string range = "keep";
    // Without the command list the call fails and leaves both outputs alone, shown by -7 and
    // "keep". When the list is there and the range is refused, the call succeeds with the default
    // 0 and an empty range, so a true result does not promise a range.
    EXPECT_FALSE(under(ispFails(4112, 1, rc), [&] { return c.getSensorParamRange(49, nDefault, range); }));
    EXPECT_EQ(-7, nDefault);
    EXPECT_EQ("keep", range);
    EXPECT_EQ(Checks{kCheckRangeList}, loggedChecks());
    range.clear();
    EXPECT_TRUE(under(ispFails(49, 2, rc), [&] { return c.getSensorParamRange(49, nDefault, range); }));
    EXPECT_EQ(0, nDefault);
    EXPECT_EQ("", range);
    EXPECT_EQ(Checks{kCheckRangeRead}, loggedChecks());
}

// Lens, iris and light commands through the gate.
void OperationFaultTest::lensIrisAndLightCommandsThroughTheGate(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    // One refused command and what the call then returns. For an operation that sends two commands
    // the table has a row for each: focusFar survives a refused focus mode, 1536, but not a
    // refused 1554, while irisUp gives up when the exposure mode, 16, is refused and does not send
    // 83.
    struct GateCase {
        const char* name;
        uint32_t cmd;
        int option;
        std::function<bool()> call;
        bool expected;
        uint32_t notSent;  // a command that must not follow, or 0
    };
    int nOut = 12345;
    u32 nStatistic = 12345;
    int nRatio = 777;
    std::string version = "unchanged";
    const GateCase gates[] = {
        {"zoomIn", 1569, 0, [&] { return c.zoomIn(); }, false, 0},
        {"zoomOut", 1570, 0, [&] { return c.zoomOut(); }, false, 0},
        {"focusFar", 1554, 0, [&] { return c.focusFar(); }, false, 0},
        {"focusFar, focus mode refused", 1536, 0, [&] { return c.focusFar(); }, true, 0},
        {"focusNear", 1553, 0, [&] { return c.focusNear(); }, false, 0},
        {"focusNear, focus mode refused", 1536, 0, [&] { return c.focusNear(); }, true, 0},
        {"irisUp, exposure mode refused", 16, 0, [&] { return c.irisUp(); }, false, 83},
        {"irisUp", 83, 0, [&] { return c.irisUp(); }, false, 0},
        {"irisDown, exposure mode refused", 16, 0, [&] { return c.irisDown(); }, false, 84},
        {"irisDown", 84, 0, [&] { return c.irisDown(); }, false, 0},
        {"setIrisValue, exposure mode refused", 16, 0, [&] { return c.setIrisValue(300); }, false, 82},
        {"setIrisValue", 82, 0, [&] { return c.setIrisValue(300); }, false, 0},
        {"setZoomValue", 1568, 0, [&] { return c.setZoomValue(20000); }, false, 0},
        {"setPTZRunState", 1632, 0, [&] { return c.setPTZRunState(1); }, false, 0},
        {"setFocusValue", 1552, 0, [&] { return c.setFocusValue(5); }, false, 0},
        {"setFocusMode", 1536, 0, [&] { return c.setFocusMode(1); }, false, 0},
        {"getFocusValue", 1552, 1, [&] { return c.getFocusValue(nOut); }, false, 0},
        {"getFocusMode", 1536, 1, [&] { return c.getFocusMode(nOut); }, false, 0},
        {"getZoomValue", 1568, 1, [&] { return c.getZoomValue(nOut, nRatio); }, false, 0},
        {"getAFStatistic", 1648, 1, [&] { return c.getAFStatistic(nStatistic); }, false, 0},
        {"getWDR", 2368, 1, [&] { return c.getWDR(nOut); }, false, 0},
        {"getCmdExecStatus", 49, 4, [&] { return c.getCmdExecStatus(49, nOut); }, false, 0},
        {"getIRSwitch", 160, 1, [&] { return c.getIRSwitch(nOut); }, false, 0},
        {"getWhiteSwitch", 168, 1, [&] { return c.getWhiteSwitch(nOut); }, false, 0},
        {"getWhiteMode", 169, 1, [&] { return c.getWhiteMode(nOut); }, false, 0},
        {"getIrisValue", 82, 1, [&] { return c.getIrisValue(nOut); }, false, 0},
        {"getCameraVerInf", 2496, 1, [&] { return c.getCameraVerInf(version); }, false, 0},
        {"getDNState", 153, 1, [&] { return c.getDNState(nOut); }, false, 0},
    };
    for (const GateCase& g : gates) {
        SCOPED_TRACE(g.name);
        // The trace is emptied for each row, so the question whether a second command followed is
        // about this row's call alone.
        host::clearTrace();
        EXPECT_EQ(g.expected, under(ispFails(g.cmd, g.option, rc), g.call));
        EXPECT_EQ(Checks{}, loggedChecks());
        if (g.notSent != 0) {
            EXPECT_FALSE(ispSaw(g.notSent, 0));
        }
    }
    // All the reads write to the same variables, so one look after the loop is enough: a refused
    // read that stored something would have replaced the starting value.
    EXPECT_EQ(12345, nOut);
    EXPECT_EQ(12345u, nStatistic);
    EXPECT_EQ(777, nRatio);
    EXPECT_EQ("unchanged", version);
    expectCache(before, {});
}

// Lens commands held back by the zoom/focus lock report success.
void OperationFaultTest::lensCommandsHeldBackByTheZoomFocusLockReportSuccess(ISensorController& c, int rc) {
    int nPosition = 4321;
    // under() clears the ISP faults after each call, so they are set again for the next one. The
    // lock is not a fault it clears and stays on until it is released below.
    auto lockedAndFailing = [&, rc] {
        lockZoomFocus(c, true);
        for (uint32_t cmd : {1536u, 1552u, 1554u, 1569u}) host::ispInjectFailure(-1, cmd, -1, rc);
    };
    host::clearTrace();
    EXPECT_TRUE(under(lockedAndFailing, [&] { return c.focusFar(); }));
    EXPECT_TRUE(under(lockedAndFailing, [&] { return c.zoomIn(); }));
    EXPECT_TRUE(under(lockedAndFailing, [&] { return c.setFocusValue(9); }));
    // The read reports success although nothing was read: nPosition keeps 4321. A caller cannot
    // tell from the result that the lock held the command back.
    EXPECT_TRUE(under(lockedAndFailing, [&] { return c.getFocusValue(nPosition); }));
    lockZoomFocus(c, false);
    EXPECT_EQ(4321, nPosition);
    for (uint32_t cmd : {1536u, 1552u, 1554u, 1569u}) EXPECT_FALSE(ispSaw(cmd, -1)) << cmd;
}

// Light exclusion stops at a refused step.
void OperationFaultTest::lightExclusionStopsAtARefusedStep(ISensorController& c, int rc) {
    ASSERT_NE(0, cached(160));
    Snapshot before = snapshot();
    host::clearTrace();
    // Before switching the infrared light on, the controller asks for the state of the white
    // light. When that read fails it writes neither 160 nor 168.
    EXPECT_FALSE(under(ispFails(168, 1, rc), [&] { return c.setIRSwitch(1); }));
    EXPECT_FALSE(ispSaw(160, 0));
    EXPECT_FALSE(ispSaw(168, 0));
    auto whiteOnAndRefused = [rc] {
        // Here the white light is really on, so it has to be switched off first. That write is
        // refused, and the infrared light must stay untouched.
        host::ispSetValue(0, 168, 1);
        host::ispInjectFailure(-1, 168, 0, rc);
    };
    EXPECT_FALSE(under(whiteOnAndRefused, [&] { return c.setIRSwitch(1); }));
    EXPECT_FALSE(ispSaw(160, 0)) << "the infrared light is not switched on";
    // A value set on the simulated ISP is not undone by clearInjected, so the white light is put
    // back to off by hand for the calls that follow.
    host::ispSetValue(0, 168, 0);
    EXPECT_FALSE(under(ispFails(160, 0, rc), [&] { return c.setIRSwitch(0); }));
    EXPECT_FALSE(under(ispFails(160, 1, rc), [&] { return c.setWhiteSwitch(1); }));
    EXPECT_FALSE(under(ispFails(169, 0, rc), [&] { return c.setWhiteMode(cached(171) + 1); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, {});
}

// Shutter stepping with a refused read or write.
void OperationFaultTest::shutterSteppingWithARefusedReadOrWrite(ISensorController& c, int rc) {
    // The shutter operations start from what the ISP reports, so it is given the store's value
    // first. With 4 out of 1 2 4 8 both a step up and a step down have somewhere to go, and the
    // refusals below come from the fault rather than from the end of the range.
    host::ispSetValue(0, 49, cached(49));
    Snapshot before = snapshot();
    int nIndex = -5;
    EXPECT_FALSE(under(ispFails(49, 1, rc), [&] { return c.getShutterValue(nIndex); }));
    EXPECT_FALSE(under(ispFails(4112, 1, rc), [&] { return c.getShutterValue(nIndex); }));
    EXPECT_EQ(Checks{kCheckRangeList}, loggedChecks());
    EXPECT_EQ(-5, nIndex);
    host::clearTrace();
    // A step reads the current value first. If that read fails, no write may follow, because there
    // is nothing to step from.
    EXPECT_FALSE(under(ispFails(49, 1, rc), [&] { return c.shutterUp(); }));
    EXPECT_FALSE(ispSaw(49, 0));
    EXPECT_FALSE(under(ispFails(49, 0, rc), [&] { return c.shutterUp(); }));
    EXPECT_FALSE(under(ispFails(49, 0, rc), [&] { return c.shutterDown(); }));
    EXPECT_FALSE(under(ispFails(49, 0, rc), [&] { return c.setShutterValue(0); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, {});
}

// restore and restoreAeMode with a refused key.
void OperationFaultTest::restoreAndRestoreAeModeWithARefusedKey(ISensorController& c, int rc) {
    Snapshot before = snapshot();
    EXPECT_EQ(-34, under(ispFails(34, 0, rc), [&] { return c.restore(34); }));
    // Two kinds of failure with different results: a refused key in the store gives minus the key,
    // a key the store does not hold gives -1 and a logged check.
    EXPECT_EQ(-1, under(none, [&] { return c.restore(12); }));
    EXPECT_EQ(Checks{"-1 != nPos"}, loggedChecks());
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr("restore key(12) failed! make sure it is sensor ui key \n"));
    host::clearTrace();
    // The exposure mode is written before the focus mode. Refusing 16 ends the call before 1536 is
    // sent; refusing 1536 fails it as well, after 16 went through.
    EXPECT_FALSE(under(ispFails(16, 0, rc), [&] { return c.restoreAeMode(); }));
    EXPECT_FALSE(ispSaw(1536, 0)) << "the focus mode is not touched";
    EXPECT_FALSE(under(ispFails(1536, 0, rc), [&] { return c.restoreAeMode(); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, {});
}

// resetToLastParameters stops at a refused key.
void OperationFaultTest::resetToLastParametersStopsAtARefusedKey(ISensorController& c, int rc) {
    int32_t s34 = saved(34), s2337 = saved(2337);
    // Moves the cache 10 away from the file without a setParameter call. If cache and file agreed,
    // it could not be seen which keys the reset restored. With 1 in the file, 34 goes from 11 back
    // to 1 and 2337 stays at 11.
    ASSERT_GE(c.setKeyValToCache(0, 34, static_cast<u32>(s34 + 10), false), 0);
    ASSERT_GE(c.setKeyValToCache(0, 2337, static_cast<u32>(s2337 + 10), false), 0);
    Snapshot before = snapshot();
    // Keys before 2337 get their saved values back; 2337 and the rest keep theirs.
    std::vector<Change> changes;
    // Follows the order of the store, which is the order the reset works in. The list is built
    // from real differences, so the expectation also holds if another key before 2337 differs from
    // the file.
    for (const KeyVal& kv : before[0]) {
        if (kv.key == 2337) break;
        if (kv.value != saved(kv.key)) changes.push_back({0, kv.key, saved(kv.key)});
    }
    EXPECT_FALSE(under(ispFails(2337, 0, rc), [&] { return c.resetToLastParameters(); }));
    EXPECT_EQ(Checks{}, loggedChecks());
    expectCache(before, changes);
    EXPECT_EQ(s34, cached(34));
    EXPECT_EQ(s2337 + 10, cached(2337));
    EXPECT_TRUE(under(none, [&] { return c.resetToLastParameters(); }));
    EXPECT_EQ(s2337, cached(2337));
}

// resetToLastParameters records a refused day/night threshold.
void OperationFaultTest::resetToLastParametersRecordsARefusedDayNightThreshold(ISensorController& c, int rc) {
    int32_t s145 = saved(145);
    ASSERT_GE(c.setKeyValToCache(0, 145, static_cast<u32>(s145 + 10), false), 0);
    // Key 145 is an exception to the rule of the previous case: its refusal does not end the
    // reset, and the value from the file goes into the cache although the ISP did not take it.
    EXPECT_TRUE(under(ispFails(145, 0, rc), [&] { return c.resetToLastParameters(); }));
    EXPECT_EQ(s145, cached(145)) << "recorded, although the ISP refused it";
    EXPECT_EQ(Checks{}, loggedChecks());
}

// resetToLastParameters with the scheme file unreadable.
void OperationFaultTest::resetToLastParametersWithTheSchemeFileUnreadable(ISensorController& c, int) {
    const std::string kSumDetail = sumDetail();
    Snapshot before = snapshot();
    EXPECT_FALSE(under([] { host::fileFailOpen(schemeFilePath(0)); }, [&] { return c.resetToLastParameters(); }));
    // One unreadable file logs three checks, from the inside out: the open, the short read, and
    // the caller that wanted the records. The extra parentheses are for the preprocessor, which
    // would otherwise split the macro's arguments at the commas inside the braces.
    EXPECT_EQ((Checks{"file.open(file_name)", "nSize == sizeof(KeyVal)*p_nKeyValNum",
                      "SNS_SUCCESS == keyValFromFile(szTmp, m_pstKeyValTmp, m_nKeyValSum)"}),
              loggedChecks());
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr("szTmp(/mnt/mtd/code/config_file/sensor0.cfg), " + kSumDetail));
    expectCache(before, {});
}

// setParamScheme finishes the switch past a refused key.
void OperationFaultTest::setParamSchemeFinishesTheSwitchPastARefusedKey(ISensorController& c, int rc) {
    const std::string kSumDetail = sumDetail();
    // Scheme 1 has to differ from the running scheme 0 in key 34, here 6 against 1, so that the
    // switch has a value to write and meets the fault.
    ASSERT_GE(c.setKeyValToCache(1, 34, static_cast<u32>(cached(34) + 5), false), 0);
    Snapshot before = snapshot();
    // The call returns true and the scheme is 1, although applying the values stopped with an
    // error. The one trace of the refusal is the logged check.
    EXPECT_TRUE(under(ispFails(34, 0, rc), [&] { return c.setParamScheme(1); }));
    int nScheme = -1;
    EXPECT_TRUE(c.getParamScheme(nScheme));
    EXPECT_EQ(1, nScheme);
    EXPECT_EQ(Checks{kCheckSwitch}, loggedChecks());
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr("m_nCurScheme(1) " + kSumDetail));
    expectCache(before, {});
    EXPECT_TRUE(under(none, [&] { return c.setParamScheme(0); }));
    // The check allows numbers up to and including the number of schemes, because index 2 is the
    // factory scheme. The first number refused is 3.
    EXPECT_FALSE(under(none, [&] { return c.setParamScheme(kSchemeSum + 1); }));
    EXPECT_EQ(Checks{"p_nScheme >= 0 && (u32)p_nScheme <= m_stSysConf.nSchemeSum"}, loggedChecks());
}

// Scheme mode, flush and the UI files do not depend on the ISP.
void OperationFaultTest::schemeModeFlushAndUIFilesDoNotDependOnTheIsp(ISensorController& c, int rc) {
    // Fails the command of every row for every option, so any contact with the ISP through a
    // mapped command would meet a refusal.
    auto everyKeyFails = [&, rc] {
        for (const keycmd& row : m_vecRows) host::ispInjectFailure(-1, row.ia_cmd, -1, rc);
    };
    int nMode = -1;
    EXPECT_TRUE(under(everyKeyFails, [&] { return c.setParamMode(0); }));
    EXPECT_TRUE(under(everyKeyFails, [&] { return c.getParamMode(nMode); }));
    EXPECT_EQ(0, nMode);
    EXPECT_TRUE(under(none, [&] { return c.setParamMode(1); }));
    EXPECT_EQ(0, under(everyKeyFails, [&] { return c.flush(); }));
    EXPECT_EQ("", under(everyKeyFails, [&] { return c.getUICommonFile(0); }));
    EXPECT_EQ("", under(everyKeyFails, [&] { return c.getUILanguageFile(1); }));
    EXPECT_EQ(Checks{}, loggedChecks());
}

// The sensor thread in day/night mode falls back to scheme 0 when the state query is refused.
void OperationFaultTest::sensorThreadInDayNightModeFallsBackToSchemeZeroWhenTheStateQueryIsRefused(ISensorController& c,
                                                                                                   int rc) {
    // Polls the controller's own thread (it runs its passes without pause here).
    auto waitForScheme = [&](int p_nScheme) {
        // Waits at most 5000 steps of about 1 ms each, some five seconds, and returns the scheme
        // reached rather than a yes or no, so a failed expectation shows where the controller
        // stood.
        for (int i = 0; i < 5000 && c.getCurScheme() != p_nScheme; ++i) usleep(1000);
        return c.getCurScheme();
    };
    host::ispSetDNState(0, 1);
    // Mode 2 ties the scheme to the day/night state. With the state at 1 the controller's thread
    // moves to scheme 1 on its own, which is the starting point this case needs.
    EXPECT_EQ(0, under(none, [&] { return c.setParameter(8000, 2, true); }));
    EXPECT_TRUE(c.isSchemeByDN());
    EXPECT_EQ(1, waitForScheme(1));
    // Done by hand instead of with under(), because the fault has to meet the thread's query and
    // not a call made here. It stays in place until the thread has reacted or the wait has run
    // out.
    beginCapture();
    host::ispInjectFailure(-1, 153, 1, rc);
    int nScheme = waitForScheme(0);
    // State 0 before the query answers again: with state 1 the running
    // thread could switch back to scheme 1 before the mode is reset, and
    // the mode key counts only in scheme 0.
    host::ispSetDNState(0, 0);
    clearInjected();
    endCapture();
    EXPECT_EQ(0, nScheme);
    EXPECT_EQ(0, under(none, [&] { return c.setParameter(8000, 0, true); }));
    EXPECT_FALSE(c.isSchemeByDN());
    EXPECT_EQ(Checks{}, loggedChecks());
}

// getUIStyleFile with the command list or a range refused.
void OperationFaultTest::getUIStyleFileWithTheCommandListOrARangeRefused(ISensorController& c, int rc) {
    std::string style = under(ispFails(4112, 1, rc), [&] { return c.getUIStyleFile(); });
    EXPECT_THAT(style, HasSubstr("id=\"34\""));
    // The style is still delivered when the ISP does not answer; what is lost is the range
    // information for the listed commands. The same holds below when the range of 49 alone is
    // refused.
    EXPECT_EQ(Checks{kCheckStyleList}, loggedChecks());
    style = under(ispFails(49, 2, rc), [&] { return c.getUIStyleFile(); });
    EXPECT_THAT(style, HasSubstr("id=\"49\""));
    EXPECT_EQ(Checks{kCheckStyleRange}, loggedChecks());
}

// flush whose save fails keeps the file.
void OperationFaultTest::flushWhoseSaveFailsKeepsTheFile(ISensorController& c, int) {
    // Gives the flush a value that is not in the file yet. That lets the unchanged bytes prove
    // that the failed saves wrote nothing, and the last comparison prove that the good one did.
    ASSERT_EQ(0, c.setParameter(34, cached(34) + 1, true));
    std::vector<uint8_t> file = testsupport::readDeviceBytes(schemeFilePath(0));
    EXPECT_EQ(-1, under([] { host::fileDiskFull(true); }, [&] { return c.flush(); }));
    EXPECT_EQ(Checks{kCheckSchemeSize}, loggedChecks());
    // The save writes a temporary file and then renames it over the scheme file. A refused rename
    // is the last point at which it can fail, and the old file has to be whole even then.
    EXPECT_EQ(-1, under([] { host::fileRenameNever(schemeFilePath(0)); }, [&] { return c.flush(); }));
    EXPECT_EQ(Checks{"SensorFsOps::rename(szTempName, file_name)"}, loggedChecks());
    EXPECT_EQ(file, testsupport::readDeviceBytes(schemeFilePath(0)));
    EXPECT_EQ(0, under(none, [&] { return c.flush(); }));
    EXPECT_EQ(cached(34), saved(34));
}

// resetParameters comes back on factory values past a refused key.
void OperationFaultTest::resetParametersComesBackOnFactoryValuesPastARefusedKey(ISensorController& c, int rc) {
    const std::string kSumDetail = sumDetail();
    // Saves a value that is not the factory one, 4 instead of 1, so that a reset which left the
    // cache or the file alone would be noticed.
    ASSERT_EQ(0, c.setParameter(34, cached(34) + 3, true));
    ASSERT_EQ(0, c.flush());
    EXPECT_TRUE(under(ispFails(34, 0, rc), [&] { return c.resetParameters(); }));
    EXPECT_EQ(inited_flag, c.getFlags());
    int nScheme = -1;
    EXPECT_TRUE(c.getParamScheme(nScheme));
    EXPECT_EQ(0, nScheme);
    // The factory switch of the reset and the first switch of the restart each stop at 34.
    EXPECT_EQ((Checks{kCheckSwitch, kCheckSwitch}), loggedChecks());
    std::string log = readDeviceFile(kErrorLog);
    // The scheme number tells the two switches apart: 2 is the factory scheme chosen by the reset,
    // 0 the scheme the restarted controller begins with.
    EXPECT_THAT(log, HasSubstr("m_nCurScheme(" + std::to_string(kSchemeSum) + ") " + kSumDetail));
    EXPECT_THAT(log, HasSubstr("m_nCurScheme(0) " + kSumDetail));
    Snapshot now = snapshot();
    std::vector<KeyVal> factory = now[kSchemeSum];
    for (int s = 0; s < kSchemeSum; ++s) {
        EXPECT_TRUE(testsupport::SameRecords(factory, now[s])) << "scheme " << s;
        // The style lists five scheme keys first, so index 5 is the first record after them. It is
        // compared with the file of scheme 0, to show that the factory values were stored and not
        // just loaded.
        EXPECT_EQ(factory[5].value, saved(factory[5].key));
    }
}

// The list that decides what runs: a method of the fixture left out of it compiles but is never
// called. The name goes into the test's name and has to be unique, the second text is for people
// reading a failure.
const OperationCase kOperationCases[] = {
    {"SetParametersTextStopsAtTheRefusedEntry", "setParameters (text) stops at the refused entry",
     &OperationFaultTest::setParametersTextStopsAtTheRefusedEntry},
    {"SetParameterOutsideTheMapGoesToTheIspUnderItsOwnNumber",
     "setParameter of a key outside the map goes to the ISP under its own number",
     &OperationFaultTest::setParameterOutsideTheMapGoesToTheIspUnderItsOwnNumber},
    {"GetParameterOfACachedKeyNeverAsksTheIsp", "getParameter of a cached key never asks the ISP",
     &OperationFaultTest::getParameterOfACachedKeyNeverAsksTheIsp},
    {"GetParameterOfAnUncachedKeyTheIspRefuses", "getParameter of an uncached key the ISP refuses",
     &OperationFaultTest::getParameterOfAnUncachedKeyTheIspRefuses},
    {"GetParametersLeavesTheRefusedIdOut", "getParameters leaves the refused id out",
     &OperationFaultTest::getParametersLeavesTheRefusedIdOut},
    {"GetAllParametersWithTheCommandListOrACorrectionRefused",
     "getAllParameters with the command list or a correction refused",
     &OperationFaultTest::getAllParametersWithTheCommandListOrACorrectionRefused},
    {"SensorCheckReturnsTheIspCode", "SensorCheck returns the ISP's code",
     &OperationFaultTest::sensorCheckReturnsTheIspCode},
    {"SetMirrorModeRefusedWritesAndSavesNothing", "setMirrorMode refused writes nothing and saves nothing",
     &OperationFaultTest::setMirrorModeRefusedWritesAndSavesNothing},
    {"SetMirrorModeWithTheVideoModuleRefusingIsAppliedAndSaved",
     "setMirrorMode with the video module refusing is applied and saved",
     &OperationFaultTest::setMirrorModeWithTheVideoModuleRefusingIsAppliedAndSaved},
    {"SetDNModeRefused", "setDNMode refused", &OperationFaultTest::setDNModeRefused},
    {"GetSensorParamRangeWithTheCommandListOrTheRangeRefused",
     "getSensorParamRange with the command list or the range refused",
     &OperationFaultTest::getSensorParamRangeWithTheCommandListOrTheRangeRefused},
    {"LensIrisAndLightCommandsThroughTheGate", "lens, iris and light commands through the gate",
     &OperationFaultTest::lensIrisAndLightCommandsThroughTheGate},
    {"LensCommandsHeldBackByTheZoomFocusLockReportSuccess",
     "lens commands held back by the zoom/focus lock report success",
     &OperationFaultTest::lensCommandsHeldBackByTheZoomFocusLockReportSuccess},
    {"LightExclusionStopsAtARefusedStep", "light exclusion stops at a refused step",
     &OperationFaultTest::lightExclusionStopsAtARefusedStep},
    {"ShutterSteppingWithARefusedReadOrWrite", "shutter stepping with a refused read or write",
     &OperationFaultTest::shutterSteppingWithARefusedReadOrWrite},
    {"RestoreAndRestoreAeModeWithARefusedKey", "restore and restoreAeMode with a refused key",
     &OperationFaultTest::restoreAndRestoreAeModeWithARefusedKey},
    {"ResetToLastParametersStopsAtARefusedKey", "resetToLastParameters stops at a refused key",
     &OperationFaultTest::resetToLastParametersStopsAtARefusedKey},
    {"ResetToLastParametersRecordsARefusedDayNightThreshold",
     "resetToLastParameters records a refused day/night threshold",
     &OperationFaultTest::resetToLastParametersRecordsARefusedDayNightThreshold},
    {"ResetToLastParametersWithTheSchemeFileUnreadable", "resetToLastParameters with the scheme file unreadable",
     &OperationFaultTest::resetToLastParametersWithTheSchemeFileUnreadable},
    {"SetParamSchemeFinishesTheSwitchPastARefusedKey", "setParamScheme finishes the switch past a refused key",
     &OperationFaultTest::setParamSchemeFinishesTheSwitchPastARefusedKey},
    {"SchemeModeFlushAndUIFilesDoNotDependOnTheIsp", "scheme mode, flush and the UI files do not depend on the ISP",
     &OperationFaultTest::schemeModeFlushAndUIFilesDoNotDependOnTheIsp},
    {"SensorThreadInDayNightModeFallsBackToSchemeZeroWhenTheStateQueryIsRefused",
     "sensor thread in day/night mode falls back to scheme 0 when the state query is refused",
     &OperationFaultTest::sensorThreadInDayNightModeFallsBackToSchemeZeroWhenTheStateQueryIsRefused},
    {"GetUIStyleFileWithTheCommandListOrARangeRefused", "getUIStyleFile with the command list or a range refused",
     &OperationFaultTest::getUIStyleFileWithTheCommandListOrARangeRefused},
    {"FlushWhoseSaveFailsKeepsTheFile", "flush whose save fails keeps the file",
     &OperationFaultTest::flushWhoseSaveFailsKeepsTheFile},
    {"ResetParametersComesBackOnFactoryValuesPastARefusedKey",
     "resetParameters comes back on factory values past a refused key",
     &OperationFaultTest::resetParametersComesBackOnFactoryValuesPastARefusedKey},
};

TEST_P(OperationFaultTest, UnderFaults) {
    const OperationCase& cs = std::get<0>(GetParam());
    const int rc = std::get<1>(GetParam());
    // Camera 1, which is ISP channel 0; the cases that set values directly on the simulated ISP
    // rely on that.
    ISensorController& c = start();
    SCOPED_TRACE(std::string(cs.what) + ", ISP code " + std::to_string(rc));
    (this->*cs.run)(c, rc);
    RecordProperty("operation_calls_under_faults", m_nFaultCalls);
}

// "<group>_Rc7", "<group>_RcMinus4".
std::string operationCaseName(const ::testing::TestParamInfo<std::tuple<OperationCase, int>>& p_stInfo) {
    // A minus sign is not allowed in a gtest name, so the sign is spelled out: -4 gives Rc, Minus
    // and 4, while 7 gives Rc7.
    const int rc = std::get<1>(p_stInfo.param);
    return std::string(std::get<0>(p_stInfo.param).name) + "_Rc" + (rc < 0 ? "Minus" : "") +
           std::to_string(rc < 0 ? -rc : rc);
}

// Each of the 25 operations is combined with each of the 4 codes, which makes 100 tests, and each
// has its own device tree and controller.
INSTANTIATE_TEST_SUITE_P(EveryOperation, OperationFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kOperationCases), ::testing::ValuesIn(kRcClasses)),
                         operationCaseName);

// ---- Storage faults under start-up ----------------------------------------

class StorageFaultTest : public FaultSweepTest {
protected:
    void stop() {
        // Needs a running controller. It leaves the device tree alone, so the next start in the
        // same test finds the files this one wrote. TearDown sees the null pointer and does not
        // shut down a second time.
        beginCapture();
        m_pCtrl->uinit();
        m_pCtrl.reset();
        endCapture();
    }

    // A first start, then the user saves brightness 77 in scheme 0.
    void startWithSavedValue() {
        // 77 is neither the factory value 1 nor a value the tests write later. Finding it after a
        // restart therefore means that it came from the scheme file.
        ISensorController& c = start();
        beginCapture();
        EXPECT_EQ(0, c.setParameter(34, 77, true));
        EXPECT_EQ(0, c.flush());
        endCapture();
        stop();
    }

    // init under the fault, with the error log emptied first.
    ISensorController& startUnder(const std::function<void()>& p_fnFault) {
        writeDeviceFile(kErrorLog, "");
        // The fault goes in before the controller is built, and unlike in under() it is still
        // active on return. The caller clears it when later steps need working storage; otherwise
        // TearDown does. The ISP's command list and range are not set here.
        p_fnFault();
        m_pCtrl.reset(new ISensorController());
        m_pCtrl->setChannelID(1);
        m_pCtrl->setVideoStreamModule(&m_objVideo);
        beginCapture();
        writeDeviceFile(kErrorLog, "");
        bool bStarted = m_pCtrl->init(moduleConfig());
        endCapture();
        EXPECT_TRUE(bStarted);
        EXPECT_EQ(inited_flag, m_pCtrl->getFlags());
        return *m_pCtrl;
    }

    // Every user scheme holds the factory values.
    void expectFactoryValues() {
        // Index 2 of the snapshot is the factory record and is compared with schemes 0 and 1 in
        // full.
        Snapshot now = snapshot();
        for (int s = 0; s < kSchemeSum; ++s)
            EXPECT_TRUE(testsupport::SameRecords(now[kSchemeSum], now[s])) << "scheme " << s;
    }

    static size_t count(const Checks& p_vecChecks, const std::string& p_strCheck) {
        size_t n = 0;
        // Adds the comparison's true as 1 and false as 0. It is for tests in which one particular
        // check matters and the rest of the log is not laid down.
        for (const std::string& check : p_vecChecks) n += check == p_strCheck;
        return n;
    }
};

const char* const kCheckReadOpen = "file.open(file_name)";
const char* const kCheckReadSize = "nSize == sizeof(KeyVal)*p_nKeyValNum";
const char* const kCheckWriteOpen = "file.open(file_name, ZTFile::modeWrite | ZTFile::modeTruncate)";
const char* const kCheckVersionWrite = "file_len == (nSize=file.write(data, file_len))";
const char* const kCheckSetVersion = "SNS_SUCCESS == setVersion(m_nVersion)";

// Scheme files that cannot be opened: the channel comes up on factory values,
// the log names each file, and the files themselves keep the user's values.
TEST_F(StorageFaultTest, UnopenableSchemeFilesGiveFactoryValues) {
    startWithSavedValue();
    ISensorController& c = startUnder([] {
        host::fileFailOpen(schemeFilePath(0));
        host::fileFailOpen(schemeFilePath(1));
    });
    // The fault has done its work once init is over. It is cleared now because saved() below has
    // to open the very file that could not be opened.
    host::fileClearFaults();
    expectFactoryValues();
    // Two checks for each file, the open and then the size of what was read, first for scheme 0
    // and then for scheme 1. Nothing about writing appears: the files exist and are not created
    // anew.
    EXPECT_EQ((Checks{kCheckReadOpen, kCheckReadSize, kCheckReadOpen, kCheckReadSize}), loggedChecks());
    std::string log = readDeviceFile(kErrorLog);
    for (int s = 0; s < kSchemeSum; ++s)
        EXPECT_THAT(log, HasSubstr("file_name(/mnt/mtd/code/config_file/sensor" + std::to_string(s) + ".cfg)"));
    EXPECT_EQ(77, saved(34));
    (void)c;
    stop();

    // A start without faults on the same tree. It finds 77, so neither the factory values used
    // meanwhile nor the shutdown were written to the file.
    startUnder([] {});
    EXPECT_EQ(Checks{}, loggedChecks());
    EXPECT_EQ(77, cached(34)) << "the saved value is back once the files can be read";
}

// No configuration directory: nothing can be created, every scheme runs on
// factory values, the version cannot be written, and saves fail visibly.
TEST_F(StorageFaultTest, MissingConfigurationDirectory) {
    std::filesystem::remove_all(testsupport::hostPath("/mnt/mtd/code/config_file"));
    ISensorController& c = startUnder([] {});
    expectFactoryValues();
    // For each scheme the start first tries to create the file, which fails at the open and then
    // at the size, and then to read it, which fails in the same two ways. Two schemes give eight
    // entries, and the version file adds three more.
    Checks perScheme = {kCheckWriteOpen, kCheckSchemeSize, kCheckReadOpen, kCheckReadSize};
    Checks expected;
    for (int s = 0; s < kSchemeSum; ++s) expected.insert(expected.end(), perScheme.begin(), perScheme.end());
    expected.insert(expected.end(), {kCheckWriteOpen, kCheckVersionWrite, kCheckSetVersion});
    EXPECT_EQ(expected, loggedChecks());
    // A version file that is not there counts as version 0, which differs from the library's 8, so
    // the start tries to write a new one.
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr("check the sensor version,   local(0) --> libsensordll.so(8)"));

    beginCapture();
    // The write goes to the ISP and the cache and does not need the disk, so it succeeds; the loss
    // shows in the flush. The directory must not come back as a side effect.
    int nWrite = c.setParameter(34, 66, true);
    int nFlush = c.flush();
    endCapture();
    EXPECT_EQ(0, nWrite);
    EXPECT_EQ(66, cached(34));
    EXPECT_EQ(-1, nFlush);
    EXPECT_FALSE(testsupport::deviceFileExists("/mnt/mtd/code/config_file"));
}

// A full disk at a first start: no scheme file is left half-written, the
// channel runs on factory values, and the next start creates the files.
TEST_F(StorageFaultTest, DiskFullAtFirstStart) {
    startUnder([] { host::fileDiskFull(true); });
    host::fileClearFaults();
    expectFactoryValues();
    // One entry fewer than with a missing directory: the file can be opened for writing, and the
    // write comes up short. As no scheme file is left behind, the read that follows fails at its
    // open.
    Checks perScheme = {kCheckSchemeSize, kCheckReadOpen, kCheckReadSize};
    Checks expected;
    for (int s = 0; s < kSchemeSum; ++s) expected.insert(expected.end(), perScheme.begin(), perScheme.end());
    expected.insert(expected.end(), {kCheckVersionWrite, kCheckSetVersion});
    EXPECT_EQ(expected, loggedChecks());
    for (int s = 0; s < kSchemeSum; ++s) {
        EXPECT_FALSE(testsupport::deviceFileExists(schemeFilePath(s)));
        // The temporary file has to be gone as well as the scheme file, so a failed save leaves no
        // partial data on the disk.
        EXPECT_FALSE(testsupport::deviceFileExists(schemeFilePath(s) + ".tmp"));
    }
    EXPECT_FALSE(testsupport::deviceFileExists("/mnt/mtd/code/config_file/snsversion.cfg"));
    stop();

    startUnder([] {});
    EXPECT_EQ(Checks{}, loggedChecks());
    for (int s = 0; s < kSchemeSum; ++s) EXPECT_TRUE(testsupport::deviceFileExists(schemeFilePath(s)));
}

// A full disk with the files in place: the saved values load, the version file
// and the scheme files stay intact, and a failed save says so.
TEST_F(StorageFaultTest, DiskFullWithFilesPresent) {
    startWithSavedValue();
    std::vector<uint8_t> file = testsupport::readDeviceBytes(schemeFilePath(0));
    ISensorController& c = startUnder([] { host::fileDiskFull(true); });
    EXPECT_EQ(77, cached(34));
    EXPECT_EQ(Checks{}, loggedChecks()) << "the version file, already right, is not written";
    // The number 8 as a four-byte integer, lowest byte first. It equals the library's version,
    // which is why this start has no reason to write the file.
    EXPECT_EQ(std::vector<uint8_t>({8, 0, 0, 0}),
              testsupport::readDeviceBytes("/mnt/mtd/code/config_file/snsversion.cfg"));

    beginCapture();
    writeDeviceFile(kErrorLog, "");
    int nWrite = c.setParameter(34, 78, true);
    int nFlush = c.flush();
    endCapture();
    // Cleared before the files are read back, after both calls have run under the full disk. The
    // single check in the log belongs to the flush; the write of 78 reached the ISP and logged
    // nothing.
    host::fileClearFaults();
    EXPECT_EQ(0, nWrite);
    EXPECT_EQ(-1, nFlush);
    EXPECT_EQ(Checks{kCheckSchemeSize}, loggedChecks());
    EXPECT_EQ(file, testsupport::readDeviceBytes(schemeFilePath(0)));
    stop();

    // Counted after the shutdown, so the comparison covers the next start alone. It must run no
    // shell command on files that are fine.
    size_t nShell = host::shellCommands().size();
    startUnder([] {});
    EXPECT_EQ(nShell, host::shellCommands().size()) << "the scheme files are kept";
    EXPECT_EQ(77, cached(34));
}

// The style document cannot be read: the channel still starts, says so, and
// keeps working without a parameter set; the saved scheme files survive it.
TEST_F(StorageFaultTest, UnreadableStyleDocument) {
    startWithSavedValue();
    std::vector<uint8_t> file = testsupport::readDeviceBytes(schemeFilePath(0));
    ISensorController& c = startUnder([] { host::fileFailOpen(kStyleFile); });
    host::fileClearFaults();
    Checks checks = loggedChecks();
    // Counted rather than compared as a full list: without a style more checks fail during
    // start-up, and this test is about these two.
    EXPECT_EQ(1u, count(checks, kCheckReadOpen));
    EXPECT_EQ(1u, count(checks,
                        "loadFromFile(strStyleFileName.c_str(), p_stSysConf->szUIStyle, "
                        "getFileLen(strStyleFileName.c_str())) > 0"));
    EXPECT_THAT(readDeviceFile(kErrorLog), HasSubstr("file_name(" + std::string(kStyleFile) + ")"));

    beginCapture();
    int nWrite = c.setParameter(34, 12, true);
    int nValue = 0;
    bool bRead = c.getParameter(34, nValue);
    std::string all;
    bool bAll = c.getAllParameters(all);
    std::string style = c.getUIStyleFile();
    // Its result is left open on purpose of the file comparison below: with an empty parameter set
    // in memory, what matters is that the stored records are not replaced.
    c.flush();
    bool bRestored = c.resetToLastParameters();
    endCapture();
    EXPECT_EQ(0, nWrite);
    EXPECT_TRUE(bRead);
    EXPECT_EQ(12, nValue) << "read from the ISP";
    EXPECT_TRUE(bAll);
    EXPECT_TRUE(bRestored);
    EXPECT_EQ(file, testsupport::readDeviceBytes(schemeFilePath(0))) << "the saved scheme is not overwritten";
    stop();

    startUnder([] {});
    EXPECT_EQ(77, cached(34));
}

// The style document cut short (an interrupted update): what parsed gives a
// shorter factory list, so the scheme files are read to that length. Saves,
// also the one setMirrorMode makes, leave every file as stored and say so;
// values still reach the ISP. With the style whole again the user's values
// are all there and saves work.
TEST_F(StorageFaultTest, CutStyleDocumentLeavesTheSchemeFilesAsStored) {
    startWithSavedValue();
    std::vector<std::vector<uint8_t>> files;
    for (int s = 0; s < kSchemeSum; ++s) files.push_back(testsupport::readDeviceBytes(schemeFilePath(s)));
    const std::string style = readDeviceFile(kStyleFile);
    // Half the text ends somewhere in the list of keys, so a part of them parses. That differs
    // from an unreadable file, which gives none, and it is the case in which a save could shorten
    // the scheme files.
    writeDeviceFile(kStyleFile, style.substr(0, style.size() / 2));

    ISensorController& c = startUnder([] {});
    ASSERT_GT(c.getKeyValSum(), 0u);
    // A scheme file is a plain row of KeyVal records, so its size divided by the record size is
    // the number of keys stored. The cut style has to give fewer than that.
    ASSERT_LT(c.getKeyValSum(), static_cast<u32>(files[0].size() / sizeof(KeyVal)));
    EXPECT_EQ(1u, count(loggedChecks(),
                        "style document parsed (otherwise no scheme file is saved over until a "
                        "start with a sound style)"))
        << "the start says so once";

    // Each save: refused with its check, the file named, nothing written.
    auto save = [&](const std::function<int()>& p_fnSave, int p_nScheme) {
        beginCapture();
        writeDeviceFile(kErrorLog, "");
        int nResult = p_fnSave();
        endCapture();
        EXPECT_EQ(Checks{"style document parsed at start-up"}, loggedChecks());
        EXPECT_THAT(readDeviceFile(kErrorLog),
                    HasSubstr("file_name(" + schemeFilePath(p_nScheme) + ") kept as stored"));
        return nResult;
    };
    beginCapture();
    EXPECT_EQ(0, c.setParameter(34, 12, true));
    endCapture();
    EXPECT_EQ(12, host::ispValue(0, 34)) << "values still apply";
    EXPECT_EQ(12, cached(34)) << "and are kept in memory";
    EXPECT_EQ(-1, save([&] { return c.flush(); }, 0));
    // setMirrorMode reports success although its save was refused, because the mirror itself was
    // applied. flush has nothing but the save to report and returns -1.
    EXPECT_EQ(1, save([&] { return c.setMirrorMode(1) ? 1 : 0; }, 0));
    beginCapture();
    // A flush writes the current scheme, so the controller has to change to scheme 1 to show that
    // this file is protected in the same way.
    EXPECT_TRUE(c.setParamScheme(1));
    endCapture();
    EXPECT_EQ(-1, save([&] { return c.flush(); }, 1));
    for (int s = 0; s < kSchemeSum; ++s) EXPECT_EQ(files[s], testsupport::readDeviceBytes(schemeFilePath(s))) << s;
    stop();

    writeDeviceFile(kStyleFile, style);
    ISensorController& whole = startUnder([] {});
    EXPECT_EQ(Checks{}, loggedChecks());
    EXPECT_EQ(77, cached(34));
    // The count is back to the full number of records. The files were never shortened, so the keys
    // missing from the cut style have their stored values again.
    EXPECT_EQ(files[0].size() / sizeof(KeyVal), whole.getKeyValSum()) << "the schemes are read whole";
    beginCapture();
    EXPECT_EQ(0, whole.setParameter(34, 13, true));
    EXPECT_EQ(0, whole.flush());
    endCapture();
    EXPECT_EQ(13, saved(34));
}

// An element of the style with 10,000 attributes (the XML library checks each
// new one against all before it, so parsing it alone took over a second) is
// refused before parsing: the start treats the style as one that did not
// parse, as a cut style, and the scheme files stay as stored.
TEST_F(StorageFaultTest, StyleElementWithTooManyAttributesIsRefusedLikeACutStyle) {
    startWithSavedValue();
    std::vector<std::vector<uint8_t>> files;
    for (int s = 0; s < kSchemeSum; ++s) files.push_back(testsupport::readDeviceBytes(schemeFilePath(s)));
    const std::string style = readDeviceFile(kStyleFile);
    std::string crowded = style;
    // Takes the last item, so everything before it is well-formed. The offset 5 is the length of
    // "<item", which puts the new attributes directly behind the element's name.
    const size_t nItem = crowded.rfind("<item");
    ASSERT_NE(std::string::npos, nItem);
    crowded.insert(nItem + 5, styletest::attributeList(10000));
    writeDeviceFile(kStyleFile, crowded);

    ISensorController& c = startUnder([] {});
    const Checks checks = loggedChecks();
    EXPECT_EQ(1u, count(checks, "doc_style.LoadMem(*ui_style, TIXML_ENCODING_UTF8)"));
    EXPECT_EQ(1u, count(checks,
                        "style document parsed (otherwise no scheme file is saved over until a "
                        "start with a sound style)"));
    // The difference from the cut style, where the keys before the cut are kept: here the document
    // is turned away as a whole and the store is empty.
    EXPECT_EQ(0u, c.getKeyValSum()) << "nothing of the refused style is parsed";
    beginCapture();
    // Three ways to cause a save, with their results left aside. What counts is that the bytes of
    // both scheme files are the same afterwards.
    c.setParameter(34, 12, true);
    c.flush();
    c.setMirrorMode(1);
    endCapture();
    for (int s = 0; s < kSchemeSum; ++s) EXPECT_EQ(files[s], testsupport::readDeviceBytes(schemeFilePath(s))) << s;
    stop();

    // With the original style the next start logs nothing and finds 77, so the refusal left no
    // mark that outlives the controller.
    writeDeviceFile(kStyleFile, style);
    startUnder([] {});
    EXPECT_EQ(Checks{}, loggedChecks());
    EXPECT_EQ(77, cached(34));
}

}  // namespace
