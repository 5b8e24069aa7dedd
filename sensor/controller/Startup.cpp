// Start-up, shutdown and factory reset of a controller: init builds the module
// from its module configuration and starts the sensor thread, uinit takes it
// down again, resetParameters brings the channel back to its factory settings.
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "GThread.h"
#include "ISensorController.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorFile.h"
#include "VideoStreamModule.h"
#include "diag/SensorDiag.h"
#include "files/VersionFile.h"
#include "locking/ControllerLock.h"
#include "schemes/SwitchJournal.h"
#include "sy_system.h"

namespace {

const char* const kMachineInfoFile = "/mnt/mtd/code/factory_setting/machineinfo.ini";
const char* const kModuleConfigFile = "/hd1/moduleConfig/moduleConfig.xml";
// Deletes the scheme files of both cameras, in every config* directory.
const char* const kDeleteSchemeFilesCmd = "rm -rf /mnt/mtd/code/config*/sensor*";
// The controller always hands this to the platform's shell runner.
const int kShellTimeout = 30;

// Reported once by a start whose style document did not parse.
const char* const kStyleParsedCheck =
    "style document parsed (otherwise no scheme file is saved over until a start with a sound style)";

// The detail markers that tell an LPR device with infrared control from one without.
const char* const kInfraredOff = "(isInfrared=0)";
const char* const kInfraredOn = "(isInfrared=1)";

// Streams at these frame rates leave no room for wide dynamic range.
bool isHighFrameRate(int p_nFrameRate) { return p_nFrameRate == 50 || p_nFrameRate == 60; }

// Hardware on which small streams of encoder type 1 cannot show beaway.
bool hasBeawayLimit(const std::string& p_strHardwareModel) {
    return p_strHardwareModel == "Hi3516AV200" || p_strHardwareModel == "Hi3516AV200Thermal";
}
const int kBeawayEncoderType = 1;
const int kBeawayMaxHeight = 255;

// The display flags the video streams allow: WDR unless a stream runs at 50 or
// 60 frames per second; beaway unless, on the limited hardware, a stream of
// encoder type 1 is at most 255 lines high.
void deriveDisplayFlags(const std::vector<AVStreamParam>& p_vecStreams, const std::string& p_strHardwareModel,
                        bool& p_bShowWDR, bool& p_bShowBeaway) {
    const bool bBeawayLimit = hasBeawayLimit(p_strHardwareModel);
    for (const AVStreamParam& stream : p_vecStreams) {
        if (isHighFrameRate(stream.getFrameRate())) p_bShowWDR = false;
        if (bBeawayLimit && stream.getVideoEncoderType() == kBeawayEncoderType &&
            stream.getVideoHeight() <= kBeawayMaxHeight)
            p_bShowBeaway = false;
    }
}

// An LPR device whose detail text says nothing about infrared runs in LPR mode.
bool detectLprMode(const MachineInfo& p_objMachineInfo, const char* p_szDetail) {
    DeviceType objDeviceType;
    objDeviceType.setDeviceTypeId(p_objMachineInfo.getDeviceType());
    if (objDeviceType.getDeviceTypeId() != DeviceType::LPR) return false;
    return strstr(p_szDetail, kInfraredOff) == nullptr && strstr(p_szDetail, kInfraredOn) == nullptr;
}

// Whether anything that init builds still exists (it is gone after uinit).
bool anyBuilt(const void* p_pKeyCmdMap, const void* p_pTable, const void* p_pScratch, const void* p_pCopy) {
    return p_pKeyCmdMap != nullptr || p_pTable != nullptr || p_pScratch != nullptr || p_pCopy != nullptr;
}

// The module configuration a factory reset restarts from: at debug level above
// 5 the first entry of the device's module configuration document for this
// hardware, otherwise (and when the document yields no entry) the copy kept in
// the system configuration.
ModuleConfigure restartConfiguration(const ModuleConfig& p_stModuleConfig) {
    ModuleConfigure objModuleConfigure;
    if (g_nDebugLevel.load() > 5) {
        MachineInfo objMachineInfo;
        SystemInfoParser::parseMachineInfo(kMachineInfoFile, objMachineInfo);
        std::list<ModuleConfigure> lstModules;
        ModuleConfigureParser::parse(kModuleConfigFile, objMachineInfo.getHardwareModel(),
                                     objMachineInfo.getHardwareCode(), lstModules);
        if (!lstModules.empty()) return lstModules.front();
        SNS_DBG("no module configuration in %s for this hardware, restarting from the running one\n",
                kModuleConfigFile);
    }
    objModuleConfigure.setDetail(p_stModuleConfig.szDetail);
    objModuleConfigure.setModuleId(p_stModuleConfig.nModuleId);
    objModuleConfigure.setParameters(p_stModuleConfig.szParameters);
    return objModuleConfigure;
}

}  // namespace

// Builds the module from the channel's module configuration: system
// configuration, parameter store, stored-version check, LPR detection, scheme
// files, key-command map, initial scheme, sensor thread and display flags.
// Failed steps are reported and skipped; returns true. Takes no lock: nothing
// else may run on the controller meanwhile. A controller that is running is
// first shut down as uinit does (its thread stopped, its buffers and texts
// released), so the sensor thread never works on a store being rebuilt. While
// another start-up, a shutdown or a factory reset is under way the call is
// refused: reported as a check, false, nothing changed.
bool ISensorController::init(const ModuleConfigure& p_objModuleConfigure) {
    if (!SNS_CHECK_TEXT(m_nFlags.setIfClear(initing_flag | uniniting_flag | resetting_flag, initing_flag),
                        "0 == (m_nFlags & (initing_flag | uniniting_flag | resetting_flag))", "m_nFlags(0x%x)\n",
                        m_nFlags.load()))
        return false;
    return startUp(p_objModuleConfigure);
}

// The start-up itself, also run by the factory reset, whose resetting_flag
// stays raised throughout.
bool ISensorController::startUp(const ModuleConfigure& p_objModuleConfigure) {
    m_nFlags.set(initing_flag);
    if (m_nFlags.test(inited_flag)) uinit();
    m_nFlags.clear(inited_flag);

    bool bStyleParsed = true;
    SNS_CHECK_TEXT(SNS_SUCCESS == initSysConf(m_nCameraID.load(), p_objModuleConfigure, &m_stSysConf, &bStyleParsed),
                   "SNS_SUCCESS == initSysConf(m_nCameraID,p_objModuleConfigure, &m_stSysConf)");
    // A style that did not parse gives a shortened factory list, and the scheme
    // files read to its length: saving them would cut the user's values off for
    // good. Until a start with a sound style, nothing is saved over them.
    m_bKeepSchemeFiles.store(!bStyleParsed);
    SNS_CHECK_TEXT(bStyleParsed, kStyleParsedCheck);

    allocStoreBuffers();
    readFactoryList();
    buildSchemeStore(m_stSysConf.nSchemeSum);

    // Files of another layout version cannot be read as ours: drop them all,
    // the loading step below recreates them from the factory values.
    u32 nStoredVersion = 0;
    if (SNS_SUCCESS != getVersion(&nStoredVersion) || nStoredVersion != m_nVersion) {
        SNS_WARN(
            "check the sensor version,   local(%u) --> libsensordll.so(%u), source the cmd: rm -rf "
            "/mnt/mtd/code/config*/sensor*\n",
            nStoredVersion, m_nVersion);
        sy_system(kDeleteSchemeFilesCmd, kShellTimeout);
    }

    MachineInfo objMachineInfo;
    SystemInfoParser::parseMachineInfo(kMachineInfoFile, objMachineInfo);
    if (detectLprMode(objMachineInfo, m_stSysConf.moduleConfig.szDetail)) m_bLprMode.store(true);

    loadSchemeFiles();

    // A version file that already holds this version is left as it is: writing
    // the same 4 bytes again would replace the file (two flushes to the medium
    // and a rename) at every start and change nothing in it.
    if (!versionFileHolds(m_nVersion))
        SNS_CHECK(SNS_SUCCESS == setVersion(m_nVersion), "m_nVersion(%d)\n", static_cast<int>(m_nVersion));

    buildKeyCmdMap();
    allocScratchArray();

    // A fixed-scheme channel starts in scheme 0; a time- or day/night-driven one
    // in the scheme the sensor thread's first pass chooses. A day/night-driven
    // one passes through scheme 0 first: its day/night settings are applied only
    // while scheme 0 is current, and the ISP must hold them in either scheme.
    if (m_bSchemeByDN.load() || !m_bSchemeByTime.load()) {
        m_pSwitchJournal->prepare(m_nFlags.test(resetting_flag) ? SWITCH_CAUSE_RESET : SWITCH_CAUSE_STARTUP);
        switch_to(0, false);
    }
    sensorThread();

    SNS_CHECK(m_pSensorThread->start());

    // The flags are written while the thread runs; they are atomics. Without a
    // video stream module there are no streams to restrict them.
    bool bShowWDR = true;
    bool bShowBeaway = true;
    if (m_pVideoStreamModule != nullptr) {
        std::vector<AVStreamParam> vecStreams;
        m_pVideoStreamModule->getStreamParams(vecStreams);
        deriveDisplayFlags(vecStreams, objMachineInfo.getHardwareModel(), bShowWDR, bShowBeaway);
    }
    m_bShowWDRFalg.store(bShowWDR);
    setshowBeawayFalg(bShowBeaway);

    m_nFlags.set(inited_flag);
    m_nFlags.clear(initing_flag);

    SNS_DBG("ISensorController::initSensor  success\n");
    return true;
}

// Stops the sensor thread and releases what init built. Does nothing unless the
// controller was started; inited_flag stays set afterwards, so a second call
// finds nothing left to release (the map, the store and its buffers are gone)
// and returns at once. Takes no lock.
void ISensorController::uinit() {
    if (!m_nFlags.test(inited_flag)) return;
    if (!anyBuilt(m_pKeyCmdMap, m_ppUserKeyVal, m_pstKeyValTmp, m_pstKeyValCopy)) return;

    m_nFlags.set(uniniting_flag);

    SNS_CHECK(m_pSensorThread->stop());

    releaseStore();
    releaseKeyCmdMap();
    // The module configuration copy stays readable: the factory reset restarts from it.
    uinitSysConf(&m_stSysConf);

    m_nParamMode.store(1);
    m_nLastScheme.store(-1);
    m_nCurScheme.store(-1);
    m_nKeyValSum = 0;
    m_pFctKeyVal = nullptr;
    m_nFlags.clear(uniniting_flag);
}

// Returns the channel to factory settings: applies the factory values, deletes
// every scheme file and restarts the module, which recreates the files from the
// factory list; scheme 0 is current afterwards. A channel that is not running
// (before init, after uinit) has no factory values to apply and no module to
// restart: only its scheme files are deleted, so that the next init creates them
// afresh. Holds m_objMutex (and the pass gate) throughout and always returns true.
bool ISensorController::resetParameters() {
    SNS_LOCK_CONTROLLER();
    SNS_DBG("resetting\n");
    m_nFlags.set(resetting_flag);

    const bool bRunning =
        m_nFlags.test(inited_flag) && anyBuilt(m_pKeyCmdMap, m_ppUserKeyVal, m_pstKeyValTmp, m_pstKeyValCopy);
    if (!bRunning) {
        sy_system(kDeleteSchemeFilesCmd, kShellTimeout);
        m_nFlags.clear(resetting_flag);
        return true;
    }

    m_pSwitchJournal->prepare(SWITCH_CAUSE_RESET);
    SNS_CHECK_TEXT(SNS_SUCCESS == switch_to(static_cast<int>(m_stSysConf.nSchemeSum), false),
                   "SNS_SUCCESS == switch_to(m_stSysConf.nSchemeSum)", "m_stSysConf.nSchemeSum(%d)\n",
                   static_cast<int>(m_stSysConf.nSchemeSum));

    sy_system(kDeleteSchemeFilesCmd, kShellTimeout);

    uinit();

    ModuleConfigure objModuleConfigure = restartConfiguration(m_stSysConf.moduleConfig);
    SNS_CHECK_TEXT(startUp(objModuleConfigure), "init(objModuleConfigure)");

    // Scheme 0 is made current as it is; a change of scheme is a switch of its own.
    const int nRestarted = m_nCurScheme.exchange(0);
    if (0 != nRestarted) {
        m_pSwitchJournal->prepare(SWITCH_CAUSE_RESET);
        journalSwitch(nRestarted, 0, SWITCH_KIND_INDEX_ONLY, schemeModeInForce(), m_nKeysSent.load(), SNS_SUCCESS);
    }
    m_nFlags.clear(resetting_flag);
    return true;
}
