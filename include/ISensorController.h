// The image-sensor parameter controller of one camera channel.
//
// Threads: the application's threads call the public operations; the sensor
// thread ("SensorThread") runs sensorThread() about once a second. Operations
// marked "locks" hold m_objMutex for their whole run, and with it the pass
// gate (taken after m_objMutex); the rest take no lock. The sensor thread never
// waits: it tries the pass gate once per pass and skips the pass when a client
// holds it, so its switches never interleave with a client that applies or
// records values. Starting a switch conditionally tests the busy bits and
// raises switching_flag in one atomic step (SensorFlags::setIfClear). State
// the thread reads while clients write it is atomic (the flag word, the scheme
// indices, the mode flags, the camera id, the display flags); the zoom/focus
// settings are guarded by their own small mutex, and the command gate reads an
// atomic copy of their lock switch. init and uinit must not run beside other
// operations on the same controller.
#ifndef SENSOR_ISENSORCONTROLLER_H
#define SENSOR_ISENSORCONTROLLER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KeyVal.h"
#include "SensorCatalogue.h"
#include "SensorExport.h"
#include "SensorJournal.h"
#include "SensorKeys.h"
#include "SensorTypes.h"
#include "SysConfig.h"
#include "keycmd.h"

#include "MachineInfo.h"
#include "SensorZoomFocusParam.h"
#include "ThreadSafety.h"
#include "ZTMutex.h"

class GThread;
class ModuleConfigure;
class SwitchJournal;
class VideoStreamModule;
struct CatalogueDescription;
struct CatalogueStore;

// Bits of the flag word m_nFlags (bit 0 first).
enum SensorFlagBit : u32 {
    initing_flag = 0x01,
    uniniting_flag = 0x02,
    inited_flag = 0x04,
    resetting_flag = 0x08,
    restoring_flag = 0x10,
    switching_flag = 0x20,
};
// Resetting, restoring or switching: the controller is busy.
static const u32 SNS_FLAGS_BUSY = 0x38;
// Busy or starting up: one-shot user commands are ignored.
static const u32 SNS_FLAGS_BUSY_OR_INITING = 0x39;

// The flag word; every change is one atomic read-modify-write.
class SensorFlags {
public:
    SensorFlags() : m_nWord(0) {}
    void set(u32 bits) { m_nWord.fetch_or(bits); }
    void clear(u32 bits) { m_nWord.fetch_and(~bits); }
    void clearAll() { m_nWord.store(0); }
    bool test(u32 bits) const { return (m_nWord.load() & bits) != 0; }
    u32 load() const { return m_nWord.load(); }
    // Sets bits only while no bit of mask is set, in one atomic step; true when set.
    bool setIfClear(u32 mask, u32 bits) {
        u32 word = m_nWord.load();
        while ((word & mask) == 0) {
            if (m_nWord.compare_exchange_weak(word, word | bits)) return true;
        }
        return false;
    }

private:
    std::atomic<u32> m_nWord;
};

class ISensorController {
public:
    SNS_EXPORT ISensorController();
    SNS_EXPORT ~ISensorController();
    ISensorController(const ISensorController&) = delete;
    ISensorController& operator=(const ISensorController&) = delete;

    // ---- Controller object and command gate ----
    SNS_EXPORT int doIaCmd(u32 p_nCmd, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doIaCmd_User(u32 p_nCmd, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int notifyToVideo(int p_nKey, int p_nVal);
    SNS_EXPORT void setChannelID(int p_nChannelID);
    SNS_EXPORT int getSensorType();
    SNS_EXPORT bool getSensorStatus();
    SNS_EXPORT void printDebugMsg();
    SNS_EXPORT void setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule);
    SNS_EXPORT void setShowWDRFalg(bool p_bShow);
    SNS_EXPORT bool getShowWDRFalg(bool& p_bShow);
    SNS_EXPORT void setShowBeawayFalg(bool p_bShow);
    SNS_EXPORT bool getShowBeawayFalg(bool& p_bShow);
    SNS_EXPORT int getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);
    SNS_EXPORT int setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);

    // ---- Start-up and shutdown ----
    SNS_EXPORT bool init(const ModuleConfigure& p_objModuleConfigure);
    SNS_EXPORT void uinit();
    SNS_EXPORT bool resetParameters() SNS_EXCLUDES(m_objMutex);  // locks

    // ---- Key-command map ----
    // Row index of the key in the first m_nKeyCmdNum rows of p_pMap (copied into
    // p_stKeyCmd), or -1 with p_stKeyCmd untouched.
    SNS_EXPORT int findFromKeyCmdMap(const keycmd* p_pMap, u32 p_nKey, keycmd& p_stKeyCmd);

    // ---- Parameter store and persistence ----
    // Entries of the factory buffer and of m_pstKeyValCopy, the same on every start;
    // a longer factory list is cut to it.
    static constexpr u32 kFactoryCapacity = 150;

    SNS_EXPORT int setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nVal, bool p_bAnyScheme);
    SNS_EXPORT int getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nVal);
    SNS_EXPORT bool isKeyValSame(const KeyVal& p_stKeyVal);
    SNS_EXPORT int flush() SNS_EXCLUDES(m_objMutex);  // locks
    SNS_EXPORT int paramCheck();

    // ---- Parameter application ----
    SNS_EXPORT int setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bCache);

    // ---- Video-coupled and day/night handlers ----
    SNS_EXPORT int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    SNS_EXPORT int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);

    // ---- Scheme switching ----
    SNS_EXPORT int switch_to(int p_nScheme, bool p_bForce = false);
    SNS_EXPORT int LPR_switch_to(int p_nScheme);
    SNS_EXPORT bool setParamScheme(int p_nScheme) SNS_EXCLUDES(m_objMutex);   // locks
    SNS_EXPORT bool getParamScheme(int& p_nScheme) SNS_EXCLUDES(m_objMutex);  // locks
    SNS_EXPORT bool setParamMode(int p_nMode) SNS_EXCLUDES(m_objMutex);       // locks
    SNS_EXPORT bool getParamMode(int& p_nMode) SNS_EXCLUDES(m_objMutex);      // locks

    // ---- Sensor thread ----
    SNS_EXPORT int sensorThread();
    SNS_EXPORT int judgeCurScheme(int& nScheme, int& nSchedule);
    SNS_EXPORT bool getDNState(int& state);

    // ---- Restore ----
    SNS_EXPORT int restore(int p_nKey) SNS_EXCLUDES(m_objMutex);  // locks
    SNS_EXPORT bool restoreAeMode();
    SNS_EXPORT bool resetToLastParameters() SNS_EXCLUDES(m_objMutex);  // locks

    // ---- Parameter text interface ----
    SNS_EXPORT int setParameters(const std::string& p_strParameters, bool p_bCache) SNS_EXCLUDES(m_objMutex);  // locks
    SNS_EXPORT int setParameter(int p_nKey, int p_nVal, bool p_bCache) SNS_EXCLUDES(m_objMutex);               // locks
    SNS_EXPORT bool getParameter(int p_nKey, int& p_nVal) SNS_EXCLUDES(m_objMutex);                            // locks
    SNS_EXPORT bool getParameters(const std::string& p_strIds, std::string& p_strParameters);
    SNS_EXPORT bool parseSensorParameter(const std::string& p_strIds, std::vector<std::string>& p_vecItems);
    SNS_EXPORT bool getAllParameters(std::string& p_strParameters) SNS_EXCLUDES(m_objMutex);  // locks
    SNS_EXPORT int SensorCheck(std::string& p_strRequest);
    SNS_EXPORT bool getBeaway(int& p_nVal);
    SNS_EXPORT bool getMirrorValue(int& p_nVal);
    SNS_EXPORT bool setMirrorMode(int p_nMode);
    SNS_EXPORT bool setDNMode(int p_nMode);
    // Applies one value in force mode, so that it reaches the ISP even when the
    // current scheme already holds it, then records it in the current scheme.
    SNS_EXPORT int setParameterForced(int p_nKey, int p_nVal) SNS_EXCLUDES(m_objMutex);  // locks

    // ---- Parameter ranges ----
    SNS_EXPORT bool getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange);

    // ---- Lens, exposure and light controls ----
    SNS_EXPORT bool focusFar();
    SNS_EXPORT bool focusNear();
    SNS_EXPORT bool irisUp();
    SNS_EXPORT bool irisDown();
    SNS_EXPORT bool zoomIn();
    SNS_EXPORT bool zoomOut();
    SNS_EXPORT bool getCameraVerInf(std::string& p_strVersion);
    SNS_EXPORT bool getZoomValue(int& p_nPosition, int& p_nRatio);
    SNS_EXPORT bool setZoomValue(int p_nPosition);
    SNS_EXPORT bool setPTZRunState(int p_nState);
    SNS_EXPORT bool setFocusValue(int p_nPosition);
    SNS_EXPORT bool getFocusValue(int& p_nPosition);
    SNS_EXPORT bool setFocusMode(int p_nMode);
    SNS_EXPORT bool getFocusMode(int& p_nMode);
    SNS_EXPORT bool getAFStatistic(u32& p_nStatistic);
    SNS_EXPORT bool getWDR(int& p_nMode);
    SNS_EXPORT bool getCmdExecStatus(int p_nCmd, int& p_nStatus);
    SNS_EXPORT bool getIRSwitch(int& p_nSwitch);
    SNS_EXPORT bool getWhiteSwitch(int& p_nSwitch);
    SNS_EXPORT bool setIRSwitch(int p_nSwitch);
    SNS_EXPORT bool setWhiteSwitch(int p_nSwitch);
    SNS_EXPORT bool setWhiteMode(int p_nMode);
    SNS_EXPORT bool getWhiteMode(int& p_nMode);
    SNS_EXPORT bool getIrisValue(int& p_nPosition);
    SNS_EXPORT bool setIrisValue(int p_nPosition);
    SNS_EXPORT bool getShutterValue(int& p_nIndex);
    SNS_EXPORT bool setShutterValue(int p_nIndex);
    SNS_EXPORT bool shutterUp();
    SNS_EXPORT bool shutterDown();

    // ---- UI description files ----
    SNS_EXPORT std::string getUICommonFile(int p_nLanguageId) SNS_EXCLUDES(m_objMutex);    // locks
    SNS_EXPORT std::string getUILanguageFile(int p_nLanguageId) SNS_EXCLUDES(m_objMutex);  // locks
    SNS_EXPORT std::string getUIStyleFile() SNS_EXCLUDES(m_objMutex);                      // locks

    // ---- Read-only views for tools and tests ----
    u32 getFlags() const { return m_nFlags.load(); }
    int getCameraID() const { return m_nCameraID.load(); }
    int getCurScheme() const { return m_nCurScheme.load(); }
    int getLastScheme() const { return m_nLastScheme.load(); }
    u32 getKeyValSum() const { return m_nKeyValSum; }
    u32 getKeyCmdNum() const { return m_nKeyCmdNum; }
    u32 getVersionNumber() const { return m_nVersion; }
    bool isLprMode() const { return m_bLprMode.load(); }
    bool isSchemeByTime() const { return m_bSchemeByTime.load(); }
    bool isSchemeByDN() const { return m_bSchemeByDN.load(); }
    const SysConfig& getSysConfig() const { return m_stSysConf; }
    SNS_EXPORT const KeyVal* getSchemeArray(u32 p_nScheme) const;
    const keycmd* getKeyCmdMap() const { return m_pKeyCmdMap; }
    const GThread* getSensorThreadObject() const { return m_pSensorThread; }

    // ---- Control catalogue and validation ----
    // The channel's controls in the order of the factory list, described by the
    // trimmed style (as getUIStyleFile trims it), the schemes and the ISP's
    // ranges. False, with an empty catalogue, before init has built the store.
    SNS_EXPORT bool getControls(SensorCatalogue& p_stCatalogue) SNS_EXCLUDES(m_objMutex);  // locks
    // Checks a parameter text without applying it: one SensorPairCheck per
    // stretch, in text order. True when every stretch is accepted (an empty
    // text included); false, and no checks, before init has built the store.
    SNS_EXPORT bool validateParameters(const std::string& p_strParameters, std::vector<SensorPairCheck>& p_vecChecks)
        SNS_EXCLUDES(m_objMutex);  // locks

    // ---- Switch journal and the sensor thread's decision ----
    // The latest scheme switches (at most kSwitchJournalEntries), oldest first,
    // each with its cause and what it sent. Any thread, at any time; takes no
    // lock and never holds up a switch. Always true.
    SNS_EXPORT bool getSwitchJournal(std::vector<SensorSwitchEntry>& p_vecEntries) const;
    // What the sensor thread's next pass would decide at this moment, and from
    // what (it reads the clock or queries the day/night state as the pass
    // does); switches nothing. Always true.
    SNS_EXPORT bool getSchemeDecision(SensorSchemeDecision& p_stDecision) SNS_EXCLUDES(m_objMutex);  // locks
    // The same decision with the clock at p_nClock (hour x 100 + minute, 0 to
    // 2359) in place of the time now, and, when p_pWindows is not null, with its
    // windows (nStart and nEnd of each user scheme in index order) in place of
    // the schemes' own: what the rule chooses at any minute of a day, for the
    // windows recorded or for an edit not yet saved. False for a clock that is
    // no time of day; switches nothing.
    SNS_EXPORT bool getSchemeDecisionAt(u32 p_nClock, const std::vector<SensorSchemeWindow>* p_pWindows,
                                        SensorSchemeDecision& p_stDecision) SNS_EXCLUDES(m_objMutex);  // locks

    // ---- Values of any scheme, for settings pages ----
    // Brings the values of a catalogue that getControls gave up to date: the
    // current scheme, each control's factory value and its value in each
    // scheme; what the style and the ISP say of the controls is left as it
    // was (take a new catalogue with getControls after a change of those).
    // False, with the catalogue unchanged, before init has built the store or
    // when the catalogue's keys are not the store's.
    SNS_EXPORT bool getControlValues(SensorCatalogue& p_stCatalogue) SNS_EXCLUDES(m_objMutex);  // locks
    // Records a parameter text (read as setParameters reads it) into user
    // scheme p_nScheme and saves that scheme's file, whether or not the scheme
    // is current. Into the current scheme the values are applied as
    // setParameters(text, true) applies them; into any other scheme they are
    // only recorded and nothing is sent (the scheme-mode key written into
    // scheme 0 sets the channel's choice, as applying it there does). Returns 0
    // when saved; -1, nothing done, before init, for an index that is not a
    // user scheme or while the scheme files are kept (a start whose style did
    // not parse); the negated key of a pair the scheme does not hold, and
    // 505, 506 or 507 when the scheme's window would fail paramCheck, nothing
    // recorded; for the current scheme the negated key of a failed
    // application (the file is not written); else the result of keyValToFile.
    SNS_EXPORT int setSchemeParameters(int p_nScheme, const std::string& p_strParameters)
        SNS_EXCLUDES(m_objMutex);  // locks

private:
    // ---- Start-up steps, not for the application ----
    // The project's tests, benchmarks and fuzz targets reach the steps below
    // through this class, to build a map or a store without the whole start-up.
    friend class ISensorControllerTestAccess;

    // The start-up steps of init, without its refusal while the controller is
    // busy starting, stopping or resetting; the factory reset restarts through it.
    bool startUp(const ModuleConfigure& p_objModuleConfigure);

    // Builds m_pKeyCmdMap (m_nKeyCmdNum records, then m_nKeyCmdNum = the map's rows); releaseKeyCmdMap frees it.
    void buildKeyCmdMap();
    void releaseKeyCmdMap();

    // Size of a scheme file path buffer.
    static constexpr u32 kSchemePathSize = 256;
    // Formats the scheme file name of this camera.
    void formatSchemeFileName(int p_nScheme, char (&p_szPath)[kSchemePathSize]);
    // Start-up steps of the store, in the order init calls them:
    // allocStoreBuffers, readFactoryList (or setFactoryList), buildSchemeStore,
    // loadSchemeFiles, allocScratchArray. releaseStore undoes all of them.
    void allocStoreBuffers();
    // Fills the factory buffer with getFctData from m_stSysConf.szUIStyle.
    void readFactoryList();
    // Fills the factory buffer from a given list (cut to kFactoryCapacity, reported).
    void setFactoryList(const KeyVal* p_pFactory, u32 p_nCount);
    // Sets nSchemeSum, builds the block and its table, moves the factory list into
    // the factory slot; false (nothing built) when the size does not fit.
    bool buildSchemeStore(u32 p_nSchemeSum);
    void loadSchemeFiles();
    void allocScratchArray();
    void releaseStore();
    // The whole store as init leaves it, from a given factory list, without the
    // style pipeline: buffers, list, block, scheme files, scratch array.
    bool buildStoreFromFactory(u32 p_nSchemeSum, const KeyVal* p_pFactory, u32 p_nCount);
    // LPR mode as init detects it; loadSchemeFiles creates scheme 1 with LPR values in it.
    void setLprMode(bool p_bLprMode);

    // ---- Members ----

    SysConfig m_stSysConf;
    std::atomic<int> m_nCameraID;
    // Held by the locking operations (ClientLock, declared SNS_EXCLUDES above: a
    // locking operation inside another would wait on itself). The store is not
    // declared guarded: the operations that take no lock read and write it by
    // design, and the sensor thread reads only atomics outside the pass gate.
    ZTMutex m_objMutex;
    GThread* m_pSensorThread;
    std::atomic<int> m_nLastScheme;
    std::atomic<int> m_nCurScheme;
    std::atomic<int> m_nParamMode;
    KeyVal** m_ppUserKeyVal;
    KeyVal* m_pstKeyValTmp;
    KeyVal* m_pFctKeyVal;
    u32 m_nKeyValSum;
    KeyVal* m_pstKeyValCopy;
    keycmd* m_pKeyCmdMap;
    u32 m_nVersion;
    const VideoStreamModule* m_pVideoStreamModule;
    MachineInfo m_objMachineInfo;
    SensorFlags m_nFlags;
    u32 m_nKeyCmdNum;
    std::atomic<u32> m_nLastSchedule;
    std::atomic<bool> m_bLprMode;
    std::atomic<bool> m_bShowWDRFalg;
    std::atomic<bool> m_bSchemeByTime;
    std::atomic<bool> m_bSchemeByDN;
    SensorZoomFocusParam m_objZoomFocusParam SNS_GUARDED_BY(m_objZoomFocusMutex);
    // Guards m_objZoomFocusParam; m_bLockZoomFocus mirrors its lock switch for the gate.
    ZTMutex m_objZoomFocusMutex;
    std::atomic<bool> m_bLockZoomFocus;
    // Set by a start whose style document did not parse: saves leave the scheme
    // files as they are (the shortened factory list would cut them).
    std::atomic<bool> m_bKeepSchemeFiles;

    // Keeps the sensor thread's passes apart from the locking operations: those
    // take it after m_objMutex (ClientLock), the thread only tries it (PassLock).
    // The gate's mutex, annotated for the thread-safety analysis.
    class SNS_CAPABILITY("mutex") PassGate {
    public:
        void lock() SNS_ACQUIRE();
        void unlock() SNS_RELEASE();
        bool try_lock() SNS_TRY_ACQUIRE(true);

    private:
        std::mutex m_objMutex;
    };
    PassGate m_objPassGate;
    class ClientLock;
    class PassLock;

    // The rules of a pass of the sensor thread: reads what the pass reads, in its
    // order, and fills in the choice; with p_bListWindows every scheme's window
    // as well. Switches nothing.
    // p_pClock and p_pWindows, when not null, stand for the clock's time of day
    // and the schemes' windows (getSchemeDecisionAt).
    void decideScheme(SensorSchemeDecision& p_stDecision, bool p_bListWindows, const u32* p_pClock = nullptr,
                      const std::vector<SensorSchemeWindow>* p_pWindows = nullptr);
    // judgeCurScheme at a given time of day (hour x 100 + minute), with the given windows when not null.
    int judgeSchemeAt(u32 p_nNow, int& nScheme, int& nSchedule,
                      const std::vector<SensorSchemeWindow>* p_pWindows = nullptr);
    // A user scheme's daily window (of p_pWindows when not null); false when
    // the store (or p_pWindows) holds none.
    bool schemeWindow(u32 p_nScheme, u32& p_nStart, u32& p_nEnd,
                      const std::vector<SensorSchemeWindow>* p_pWindows = nullptr) const;
    // paramCheck's test of the window at positions 1 to 4 of a scheme array.
    int scheduleCheck(const KeyVal* p_pScheme);
    // The channel's scheme choice from key 8000's value in scheme 0 (setParameters' rule).
    void setSchemeModeOfChannel(s32 p_nValue);
    // The scheme choice in force: day/night, time or fixed.
    u32 schemeModeInForce() const;
    // One more key handed to its handler (setParameters).
    void countKeySent() {
        m_nKeysSent.store(m_nKeysSent.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Records the switch just made (from the journal's prepared cause).
    void journalSwitch(int p_nFrom, int p_nTo, u32 p_nKind, u32 p_nSchemeMode, u32 p_nKeysBefore, int p_nResult);
    // What the catalogue is described from: the store, the style and the flags as they are now.
    CatalogueStore catalogueStore() const;
    // The kept description of the controls, described again
    // unless it holds for the store and the ISP answered as it did to the
    // trimming (p_bIspAsBefore).
    const CatalogueDescription& catalogueDescription(const CatalogueStore& p_stStore, bool p_bIspAsBefore)
        SNS_REQUIRES(m_objMutex);

    // The switch journal, made with the controller; every switch writes it.
    // The class's layout is part of the 1.x ABI (an application constructs the
    // controller in its own memory), so state added since 1.0.0 lives in this
    // block too: it is made as a ControllerAdditions
    // (controller/ControllerAdditions.h), which is a SwitchJournal.
    std::unique_ptr<SwitchJournal> m_pSwitchJournal;
    // Keys handed to their handler by setParameters, counted on (the journal
    // takes the difference across a switch). Written by setParameters only,
    // which runs inside the pass gate or inside init.
    std::atomic<u32> m_nKeysSent;
};

// Process-wide beaway option flag, initially true.
SNS_EXPORT extern std::atomic<bool> g_bShoWBeawayFalg;
SNS_EXPORT void setshowBeawayFalg(bool p_bShow);
SNS_EXPORT bool getshowBeawayFalg();

#endif
