// The controller object: construction, destruction, the command gates to the ISP,
// video notifications and the small accessors every other area relies on.
#include "ISensorController.h"

#include <cstring>

#include "GThread.h"
#include "SafePointer.h"
#include "VideoStreamModule.h"
#include "client/Catalogue.h"
#include "controller/ControllerAdditions.h"
#include "controller/IspChannel.h"
#include "diag/SensorDiag.h"
#include "ia_ioctrl.h"
#include "locking/ScopedLock.h"
#include "params/KeyCmdMap.h"
#include "schemes/SwitchJournal.h"

namespace {

const char* const kMachineInfoFile = "/mnt/mtd/code/factory_setting/machineinfo.ini";

// On the dual-sensor thermal device both sensors report on video channel 1 and
// this controller is always camera 2.
const int kThermalDoubleSensorDevice = DeviceType::THERMAL_DOUBLE_SENSOR_DEVICE;

// First 32-bit word at a value pointer, for the debug lines (the pointer may
// point at a record or a text buffer, so the word is copied out bytewise).
int firstWord(const void* p_pVal) {
    int nWord = 0;
    if (p_pVal != nullptr) memcpy(&nWord, p_pVal, sizeof(nWord));
    return nWord;
}

}  // namespace

std::atomic<bool> g_bShoWBeawayFalg(true);

void setshowBeawayFalg(bool p_bShow) { g_bShoWBeawayFalg.store(p_bShow); }

bool getshowBeawayFalg() { return g_bShoWBeawayFalg.load(); }

// The gate's own operations: the analysis takes them as what they declare.
void ISensorController::PassGate::lock() SNS_NO_THREAD_SAFETY_ANALYSIS { m_objMutex.lock(); }
void ISensorController::PassGate::unlock() SNS_NO_THREAD_SAFETY_ANALYSIS { m_objMutex.unlock(); }
bool ISensorController::PassGate::try_lock() SNS_NO_THREAD_SAFETY_ANALYSIS { return m_objMutex.try_lock(); }

// Sets every member to its start value and creates the (not started) sensor
// thread and the switch journal; reads the machine information. Buffers are
// left to init.
ISensorController::ISensorController()
    : m_stSysConf(),
      m_nCameraID(1),
      m_objMutex(),
      m_pSensorThread(nullptr),
      m_nLastScheme(-1),
      m_nCurScheme(-1),
      m_nParamMode(1),
      m_ppUserKeyVal(nullptr),
      m_pstKeyValTmp(nullptr),
      m_pFctKeyVal(nullptr),
      m_nKeyValSum(0),
      m_pstKeyValCopy(nullptr),
      m_pKeyCmdMap(nullptr),
      m_nVersion(8),
      m_pVideoStreamModule(nullptr),
      m_objMachineInfo(),
      m_nFlags(),
      m_nKeyCmdNum(150),
      m_nLastSchedule(255),
      m_bLprMode(false),
      m_bShowWDRFalg(true),
      m_bSchemeByTime(false),
      m_bSchemeByDN(false),
      m_objZoomFocusParam(),
      m_objZoomFocusMutex(),
      m_bLockZoomFocus(false),
      m_bKeepSchemeFiles(false),
      m_pSwitchJournal(new ControllerAdditions()),
      m_nKeysSent(0) {
    function<int> body(this, &ISensorController::sensorThread);
    if (body.empty()) body.holder().throw_error("Construct from NULL <T>pointer");
    m_pSensorThread =
        new GThread(body, "SensorThread", function<int>(&GThread::emptyFun), function<int>(&GThread::emptyFun));

    m_nFlags.clearAll();

    SystemInfoParser::parseMachineInfo(kMachineInfoFile, m_objMachineInfo);
}

// Stops and deletes the thread. What init allocated is released by uinit only.
ISensorController::~ISensorController() {
    if (m_pSensorThread != nullptr) {
        m_pSensorThread->stop();
        delete m_pSensorThread;
        m_pSensorThread = nullptr;
    }
    // The journal block was made as a ControllerAdditions: it is destroyed as one.
    delete &additionsOf(m_pSwitchJournal);
    m_pSwitchJournal.release();  // NOLINT(bugprone-unused-return-value): deleted just above
}

// The command gate: sends one command to the ISP of this camera's channel and
// returns the ISP's result. While the zoom/focus lock is on, zoom, focus and lens
// commands are held back and reported as done (0). Takes no lock.
int ISensorController::doIaCmd(u32 p_nCmd, u32 p_nDir, void* p_pVal) {
    const int nCameraID = m_nCameraID.load();
    SNS_DBG("====================== cmd:%d dir:%d val:%d ======m_nCameraID=(%d)===============begin\n",
            static_cast<int>(p_nCmd), static_cast<int>(p_nDir), firstWord(p_pVal), nCameraID);

    if (m_bLockZoomFocus.load() && p_nCmd >= kZoomFocusCmdFirst && p_nCmd <= kZoomFocusCmdLast) return 0;

    int nRet = ia_ioctrl_v2(ispChannelOf(nCameraID), static_cast<ia_cmd_e>(p_nCmd), static_cast<int>(p_nDir), p_pVal);
    SNS_DBG("====================== cmd:%d dir:%d val:%d =====================end\n", static_cast<int>(p_nCmd),
            static_cast<int>(p_nDir), firstWord(p_pVal));
    return nRet;
}

// The gate for one-shot user actions: ignored (reported as done) while the
// controller starts up, resets, restores or switches; otherwise doIaCmd.
int ISensorController::doIaCmd_User(u32 p_nCmd, u32 p_nDir, void* p_pVal) {
    if (m_nFlags.test(SNS_FLAGS_BUSY_OR_INITING)) {
        SNS_DBG("ignored auto focus once !!!\n");
        return 0;
    }
    return doIaCmd(p_nCmd, p_nDir, p_pVal);
}

// Tells the video stream module that a parameter changed; 0 without a module.
int ISensorController::notifyToVideo(int p_nKey, int p_nVal) {
    if (m_pVideoStreamModule == nullptr) return 0;
    int nChannel = m_objMachineInfo.getDeviceType() == kThermalDoubleSensorDevice ? 1 : m_nCameraID.load();
    return m_pVideoStreamModule->notifySensorParam(nChannel, p_nKey, p_nVal);
}

// Sets the camera number; the dual-sensor thermal device is always camera 2.
void ISensorController::setChannelID(int p_nChannelID) {
    m_nCameraID.store(m_objMachineInfo.getDeviceType() == kThermalDoubleSensorDevice ? 2 : p_nChannelID);
}

int ISensorController::getSensorType() { return m_stSysConf.moduleConfig.nModuleId; }

bool ISensorController::getSensorStatus() { return m_nFlags.test(inited_flag); }

void ISensorController::printDebugMsg() {}

// Must be called before init, which asks the module for its streams.
void ISensorController::setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule) {
    m_pVideoStreamModule = p_pVideoStreamModule;
}

void ISensorController::setShowWDRFalg(bool p_bShow) { m_bShowWDRFalg.store(p_bShow); }

bool ISensorController::getShowWDRFalg(bool& p_bShow) {
    p_bShow = m_bShowWDRFalg.load();
    return true;
}

// The beaway flag is process-wide: every controller reads and writes the same one.
void ISensorController::setShowBeawayFalg(bool p_bShow) { setshowBeawayFalg(p_bShow); }

bool ISensorController::getShowBeawayFalg(bool& p_bShow) {
    p_bShow = getshowBeawayFalg();
    return true;
}

int ISensorController::getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    SNS_LOCK(m_objZoomFocusMutex);
    p_objParam = m_objZoomFocusParam;
    return SNS_SUCCESS;
}

// A lock set here takes effect on the next gate call.
int ISensorController::setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam) {
    SNS_LOCK(m_objZoomFocusMutex);
    m_objZoomFocusParam = p_objParam;
    m_bLockZoomFocus.store(m_objZoomFocusParam.getLockZoomFocusEnable());
    return SNS_SUCCESS;
}

// The array of a scheme (nSchemeSum is the factory slot); null before the store exists.
const KeyVal* ISensorController::getSchemeArray(u32 p_nScheme) const {
    if (m_ppUserKeyVal == nullptr || p_nScheme > m_stSysConf.nSchemeSum) return nullptr;
    return m_ppUserKeyVal[p_nScheme];
}
