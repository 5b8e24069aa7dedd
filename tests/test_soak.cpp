// Concurrency soak: client threads call the controller's locking operations (and
// a few lock-free ones) while the sensor thread switches schemes by the simulated
// clock and day/night state, with a factory reset halfway. The controller runs on
// the sample device tree (examples/device). Length: SENSOR_SOAK_SECONDS (default 5).
//
// Checks: every thread finishes (a watchdog aborts the program on a deadlock),
// every operation ran, no value that a ledger thread recorded is lost except by
// the reset or by a reload of the saved file, the sensor thread still switches
// at the end, and every scheme file is whole (the factory keys, in order). A
// reader thread copies the switch journal throughout: every entry whole and
// consistent in itself, the same each time it is read, and no switch missing
// (each entry starts from the scheme the one before it made current).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFiles.h"
#include "DeviceRoot.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "MachineInfo.h"
#include "ModuleConfigure.h"
#include "SensorKeyVal.h"
#include "VideoStreamModule.h"

namespace fs = std::filesystem;

namespace {

// The sample device tree of the source tree (this file lives in tests/).
const fs::path kExampleDevice = fs::path(__FILE__).parent_path().parent_path() / "examples" / "device";
const char* const kMachineInfo = testsupport::kMachineInfoFile;
const char* const kModuleConfigDoc = "/hd1/moduleConfig/moduleConfig.xml";

int soakSeconds() {
    const char* text = getenv("SENSOR_SOAK_SECONDS");
    int seconds = text != nullptr ? atoi(text) : 0;
    return seconds > 0 ? seconds : 5;
}

// The daily window of each user scheme (hour, minute, hour, minute): disjoint,
// so the clock selects every scheme, and distinct, so a scheme's window names it.
struct Window {
    int startHour, startMin, endHour, endMin;
};
const Window kWindows[] = {{0, 0, 6, 0}, {6, 0, 12, 0}, {12, 0, 18, 0}, {18, 0, 23, 59}};
const int kUserSchemes = 4;

// Keys that only one ledger thread writes: plain ISP values outside the ISP's
// dynamic command list, so that no correction or handler changes them.
const u32 kLedgerKeys[] = {KEY_BRIGHTNESS, KEY_SATURATION};

// Keys the other clients never write: the ledger keys, and the scheme mode and
// windows that the driver owns.
bool isReservedKey(u32 key) {
    if (key >= KEY_SCHEME_MODE && key <= KEY_SCHEME_END_MIN) return true;
    for (u32 k : kLedgerKeys)
        if (k == key) return true;
    return false;
}

// The scheme whose window a scheme's parameter text carries (positions 1 to 4), or -1.
int schemeOfText(const std::string& text, u32 keyValSum, std::vector<KeyVal>& entries) {
    entries.assign(keyValSum, KeyVal{0, 0});
    u32 count = 0;
    keyval_str2st(text, entries.data(), &count, keyValSum);
    entries.resize(count);
    if (count < 5) return -1;
    for (int s = 0; s < kUserSchemes; ++s) {
        const Window& w = kWindows[s];
        if (entries[1].value == w.startHour && entries[2].value == w.startMin && entries[3].value == w.endHour &&
            entries[4].value == w.endMin)
            return s;
    }
    return -1;
}

// Counters around the operations that may legitimately change recorded values
// behind a ledger's back: begun before the call, done after it.
struct RevertCounters {
    std::atomic<long> begun{0};
    std::atomic<long> done{0};
    template <typename F>
    auto run(F&& call) {
        ++begun;
        auto result = call();
        ++done;
        return result;
    }
};

class SoakTest : public testsupport::DeviceRootTest {
protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        fs::copy(kExampleDevice, m_strRoot, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        ASSERT_TRUE(host::loadSensorModel("/sensor_model.xml"));
        host::videoSetStreams({{25, 0, 1080}, {25, 1, 576}});
        host::setWaitScale(0.001);
        host::setTraceEnabled(false);
        setshowBeawayFalg(true);

        MachineInfo info;
        ASSERT_TRUE(SystemInfoParser::parseMachineInfo(kMachineInfo, info));
        std::list<ModuleConfigure> modules;
        ASSERT_TRUE(
            ModuleConfigureParser::parse(kModuleConfigDoc, info.getHardwareModel(), info.getHardwareCode(), modules));
        ASSERT_FALSE(modules.empty());

        m_pCtrl.reset(new ISensorController());
        m_pCtrl->setChannelID(1);
        m_pCtrl->setVideoStreamModule(&m_objVideo);
        ASSERT_TRUE(m_pCtrl->init(modules.front()));
        ASSERT_EQ(static_cast<u32>(kUserSchemes), m_pCtrl->getSysConfig().nSchemeSum);
        ASSERT_GT(m_pCtrl->getKeyValSum(), 5u);
        const KeyVal* factory = ISensorControllerTestAccess::factoryArray(*m_pCtrl);
        m_vecFactory.assign(factory, factory + m_pCtrl->getKeyValSum());
        for (const KeyVal& kv : m_vecFactory)
            if (!isReservedKey(kv.key)) m_vecClientKeys.push_back(kv.key);
        for (u32 key : kLedgerKeys) ASSERT_TRUE(hasFactoryKey(key)) << key;
    }

    void TearDown() override {
        if (m_pCtrl) {
            m_pCtrl->uinit();
            m_pCtrl.reset();
        }
        host::setTraceEnabled(true);
        setshowBeawayFalg(true);
        DeviceRootTest::TearDown();
    }

    bool hasFactoryKey(u32 key) const {
        for (const KeyVal& kv : m_vecFactory)
            if (kv.key == key) return true;
        return false;
    }

    // Gives every user scheme its window (recorded and saved), then turns on the
    // scheme choice by time. Runs while no other client runs.
    void layOutSchemes(ISensorController& c) {
        ASSERT_TRUE(c.setParamMode(0));
        for (int s = 0; s < kUserSchemes; ++s) {
            const Window& w = kWindows[s];
            ASSERT_TRUE(c.setParamScheme(s));
            char text[96];
            snprintf(text, sizeof text, "(8001,%d)(8002,%d)(8003,%d)(8004,%d)", w.startHour, w.startMin, w.endHour,
                     w.endMin);
            ASSERT_EQ(SNS_SUCCESS, c.setParameters(std::string(text), true));
            ASSERT_EQ(SNS_SUCCESS, c.flush());
        }
        ASSERT_TRUE(c.setParamScheme(0));
        ASSERT_EQ(SNS_SUCCESS, c.setParameter(KEY_SCHEME_MODE, 1, true));
        ASSERT_EQ(SNS_SUCCESS, c.flush());
        ASSERT_TRUE(c.setParamMode(1));
    }

    VideoStreamModule m_objVideo;
    std::unique_ptr<ISensorController> m_pCtrl;
    std::vector<KeyVal> m_vecFactory;
    std::vector<u32> m_vecClientKeys;
};

// Everything the threads share: the clock, the pause around the re-layout after
// the reset, the counters and the failures found.
struct SoakState {
    std::chrono::steady_clock::time_point deadline;
    // The run goes on past the deadline, up to this point, until the journal
    // reader has seen a switch of every cause the run makes: on a loaded or
    // small machine the sensor thread may not have made each one by then.
    std::chrono::steady_clock::time_point lastChance;
    std::atomic<bool> journalComplete{false};
    std::atomic<bool> stop{false};

    // The driver asks the clients to pause; each client waits until released.
    std::mutex pauseMutex;
    std::condition_variable pauseCv;
    bool pauseRequested = false;
    int paused = 0;
    int active = 0;  // clients still running

    RevertCounters reloads;  // resetToLastParameters
    RevertCounters resets;   // resetParameters

    std::mutex failureMutex;
    std::vector<std::string> failures;
    std::atomic<long> ledgerChecks{0};
    std::atomic<long> operations{0};
    std::mutex opMutex;
    std::map<std::string, long> opCounts;

    bool running() const {
        const auto now = std::chrono::steady_clock::now();
        return !stop.load() && (now < deadline || (!journalComplete.load() && now < lastChance));
    }

    void fail(const std::string& what) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (failures.size() < 20) failures.push_back(what);
    }

    void count(const char* op) {
        ++operations;
        std::lock_guard<std::mutex> lock(opMutex);
        ++opCounts[op];
    }

    // Called by the clients between operations.
    void pausePoint() {
        std::unique_lock<std::mutex> lock(pauseMutex);
        if (!pauseRequested) return;
        ++paused;
        pauseCv.notify_all();
        pauseCv.wait(lock, [this] { return !pauseRequested; });
        --paused;
    }

    // Called by each client when it ends, so that a pause does not wait for it.
    void leave() {
        std::lock_guard<std::mutex> lock(pauseMutex);
        --active;
        pauseCv.notify_all();
    }

    // Called by the driver: returns once every running client waits; resume() releases them.
    void pauseClients() {
        std::unique_lock<std::mutex> lock(pauseMutex);
        pauseRequested = true;
        pauseCv.wait(lock, [this] { return paused == active; });
    }

    void resume() {
        std::lock_guard<std::mutex> lock(pauseMutex);
        pauseRequested = false;
        pauseCv.notify_all();
    }
};

// Aborts the program when the soak does not finish in time: a deadlocked thread
// cannot be joined, so failing the test any other way would hang it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : m_thread([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, limit, [this] { return m_bDone; })) {
            fprintf(stderr, "soak: no progress after %lld s, the controller deadlocked\n",
                    static_cast<long long>(limit.count()));
            fflush(stderr);
            abort();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

// The operations of the chaos clients, one name each; every one must have run.
const char* const kChaosOps[] = {
    "setParameter",
    "setParameters",
    "getParameter",
    "getParameters",
    "getAllParameters",
    "flush",
    "setParamScheme",
    "getParamScheme",
    "setParamMode",
    "getParamMode",
    "restore",
    "restoreAeMode",
    "resetToLastParameters",
    "getUIStyleFile",
    "getUICommonFile",
    "getUILanguageFile",
    "setMirrorMode",
    "setDNMode",
    "setParameterForced",
    "getBeaway+getMirrorValue",
    "shutter+lights",
    "lens (no lock)",
    "SensorCheck+range (no lock)",
    "getSensorStatus",
};
const size_t kChaosOpCount = sizeof kChaosOps / sizeof kChaosOps[0];

// A client that calls random operations with random arguments, never writing
// the reserved keys.
void chaosClient(ISensorController& c, SoakState& st, const std::vector<u32>& keys, const std::vector<KeyVal>& factory,
                 unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto anyKey = [&]() { return static_cast<int>(keys[pick(keys.size())]); };
    auto smallValue = [&]() { return static_cast<int>(pick(4)); };
    while (st.running()) {
        st.pausePoint();
        int value = 0;
        std::string text;
        const size_t op = pick(kChaosOpCount);
        st.count(kChaosOps[op]);
        switch (op) {
            case 0:
                c.setParameter(anyKey(), smallValue(), pick(2) == 0);
                break;
            case 1: {
                for (size_t n = 1 + pick(4); n > 0; --n)
                    text += "(" + std::to_string(anyKey()) + "," + std::to_string(smallValue()) + ")";
                c.setParameters(text, pick(2) == 0);
                break;
            }
            case 2: {
                // Every key the scheme holds is delivered from the cache.
                int key = static_cast<int>(factory[pick(factory.size())].key);
                if (!c.getParameter(key, value)) st.fail("getParameter(" + std::to_string(key) + ") refused");
                break;
            }
            case 3: {
                std::string ids = "(" + std::to_string(anyKey()) + "," + std::to_string(anyKey()) + ")";
                if (!c.getParameters(ids, text)) st.fail("getParameters(" + ids + ") refused");
                break;
            }
            case 4: {
                c.getAllParameters(text);
                std::vector<KeyVal> entries(factory.size() + 1);
                u32 n = 0;
                keyval_str2st(text, entries.data(), &n, static_cast<u32>(entries.size()));
                // During a reset the store is rebuilt; outside it a whole scheme is reported.
                if (n != 0 && n != factory.size()) st.fail("getAllParameters gave " + std::to_string(n) + " pairs");
                break;
            }
            case 5:
                c.flush();
                break;
            case 6:
                if (!c.setParamScheme(static_cast<int>(pick(kUserSchemes + 1)))) st.fail("setParamScheme refused");
                break;
            case 7:
                c.getParamScheme(value);
                if (value < -1 || value > kUserSchemes) st.fail("getParamScheme gave " + std::to_string(value));
                break;
            case 8:
                c.setParamMode(pick(4) == 0 ? 0 : 1);
                break;
            case 9:
                c.getParamMode(value);
                break;
            case 10:
                c.restore(anyKey());
                break;
            case 11:
                c.restoreAeMode();
                break;
            case 12:
                st.reloads.run([&] { return c.resetToLastParameters(); });
                break;
            case 13:
                if (c.getUIStyleFile().empty()) st.fail("getUIStyleFile gave no text");
                break;
            case 14:
                c.getUICommonFile(static_cast<int>(pick(3)));
                break;
            case 15:
                c.getUILanguageFile(static_cast<int>(pick(3)));
                break;
            case 16:
                c.setMirrorMode(smallValue());
                break;
            case 17:
                c.setDNMode(static_cast<int>(pick(3)));
                break;
            case 18:
                c.setParameterForced(anyKey(), smallValue());
                break;
            case 19:
                c.getBeaway(value);
                c.getMirrorValue(value);
                break;
            case 20: {
                c.getShutterValue(value);
                if (pick(2) == 0)
                    c.shutterUp();
                else
                    c.shutterDown();
                c.setIRSwitch(smallValue() % 2);
                c.setWhiteMode(smallValue() % 2);
                break;
            }
            case 21: {
                int ratio = 0;
                c.getZoomValue(value, ratio);
                c.getFocusValue(value);
                c.zoomIn();
                c.focusNear();
                c.irisUp();
                break;
            }
            case 22: {
                std::string request = "(5,2,0)";
                c.SensorCheck(request);
                int def = 0;
                c.getSensorParamRange(KEY_MAX_SHUTTER, def, text);
                c.getDNState(value);
                break;
            }
            default:
                c.getSensorStatus();
                break;
        }
    }
    st.leave();
}

// The only writer of one key: writes ever larger values and reads the whole
// current scheme back. A scheme, named by its window, must never show a value
// older than the one last seen in it, unless a reset or a reload of the saved
// file ran in between (both are counted around their calls).
void ledgerClient(ISensorController& c, SoakState& st, u32 key, size_t keyPos, u32 keyValSum) {
    struct Seen {
        s32 value;
        long reloadsDone;
        long resetsDone;
    };
    std::map<int, Seen> seen;
    s32 next = 1000;
    std::vector<KeyVal> entries;
    while (st.running()) {
        st.pausePoint();
        int rc = c.setParameter(static_cast<int>(key), ++next, true);
        st.count("ledger setParameter");
        if (rc != SNS_SUCCESS) st.fail("ledger write of " + std::to_string(key) + " failed: " + std::to_string(rc));

        const long reloadsDone = st.reloads.done.load();
        const long resetsDone = st.resets.done.load();
        std::string text;
        c.getAllParameters(text);
        st.count("ledger getAllParameters");
        const long reloadsBegun = st.reloads.begun.load();
        const long resetsBegun = st.resets.begun.load();

        int scheme = schemeOfText(text, keyValSum, entries);
        if (scheme < 0 || keyPos >= entries.size() || entries[keyPos].key != key) continue;
        const s32 value = entries[keyPos].value;
        auto it = seen.find(scheme);
        if (it != seen.end() && reloadsBegun == it->second.reloadsDone && resetsBegun == it->second.resetsDone) {
            ++st.ledgerChecks;
            if (value < it->second.value)
                st.fail("scheme " + std::to_string(scheme) + " lost key " + std::to_string(key) + ": showed " +
                        std::to_string(it->second.value) + ", now " + std::to_string(value));
        }
        seen[scheme] = Seen{value, reloadsDone, resetsDone};
    }
    st.leave();
}

// What is wrong with a journal entry on its own, or "" when nothing is: a torn
// copy (words of two entries) breaks one of these rules.
std::string entryFault(const SensorSwitchEntry& e, u32 schemeSum) {
    const int maxIndex = static_cast<int>(schemeSum);
    if (e.nTo < 0 || e.nTo > maxIndex || e.nFrom < -1 || e.nFrom > maxIndex) return "scheme index out of range";
    if (e.nCause > SWITCH_CAUSE_RESET || e.nKind > SWITCH_KIND_INDEX_ONLY || e.nSchemeMode > SCHEME_MODE_DAY_NIGHT)
        return "code out of range";
    if ((e.nCause == SWITCH_CAUSE_CLIENT) != (e.nRequested != -1)) return "requested index without a client";
    if (e.nCause == SWITCH_CAUSE_CLIENT && e.nRequested != e.nTo) return "client switch to another scheme";
    if (e.bClock && static_cast<u32>(e.stTime.nHour * 100 + e.stTime.nMinute) != e.nClock)
        return "clock and time differ";
    const bool byTime = e.nCause == SWITCH_CAUSE_TIME_WINDOW || e.nCause == SWITCH_CAUSE_NO_WINDOW ||
                        e.nCause == SWITCH_CAUSE_LPR_DAY_NIGHT;
    if (byTime != e.bClock) return "clock without the time rule";
    if (e.nCause == SWITCH_CAUSE_TIME_WINDOW &&
        !(e.bWindow && e.bWindowCovers && e.nWindowStart <= e.nClock && e.nClock < e.nWindowEnd))
        return "window that does not cover the clock";
    if (e.nCause == SWITCH_CAUSE_NO_WINDOW && (e.nTo != 0 || e.bWindowCovers))
        return "no-window switch not to scheme 0";
    if (e.nCause == SWITCH_CAUSE_DAY_NIGHT && !(e.bDNState && e.nTo == (e.nDNState != 0 ? 1 : 0)))
        return "day/night switch against its state";
    if (e.nResult != -static_cast<s32>(e.nFailingKey)) return "result and failing key differ";
    return "";
}

// Copies the journal again and again while the clients and the sensor thread
// switch: every entry sound on its own, identical each time it is read, and
// no switch left out of the kept run of entries.
// It takes no part in the clients' pause: reading the journal changes nothing.
struct JournalSeen {
    std::set<u32> causes;
    long reads = 0;
    u32 newest = 0;
};

void journalReader(ISensorController& c, SoakState& st, u32 schemeSum, JournalSeen& seen) {
    std::vector<SensorSwitchEntry> previous;
    std::vector<SensorSwitchEntry> entries;
    u32& newest = seen.newest;
    while (st.running()) {
        c.getSwitchJournal(entries);
        ++seen.reads;
        if (entries.size() > kSwitchJournalEntries) st.fail("the journal holds more than 64 entries");
        for (size_t i = 0; i < entries.size(); ++i) {
            const SensorSwitchEntry& e = entries[i];
            seen.causes.insert(e.nCause);
            if (seen.causes.count(SWITCH_CAUSE_TIME_WINDOW) && seen.causes.count(SWITCH_CAUSE_DAY_NIGHT) &&
                seen.causes.count(SWITCH_CAUSE_CLIENT) && seen.causes.count(SWITCH_CAUSE_RESET))
                st.journalComplete = true;
            std::string fault = entryFault(e, schemeSum);
            if (!fault.empty()) st.fail("journal entry " + std::to_string(e.nNumber) + ": " + fault);
            if (i == 0) continue;
            const SensorSwitchEntry& before = entries[i - 1];
            if (e.nNumber <= before.nNumber) st.fail("journal entries out of order");
            // The restart of the factory reset comes from no scheme (uinit).
            const bool restart = e.nFrom == -1 && e.nCause == SWITCH_CAUSE_RESET;
            if (e.nNumber == before.nNumber + 1 && e.nFrom != before.nTo && !restart)
                st.fail("journal entry " + std::to_string(e.nNumber) + " starts from " + std::to_string(e.nFrom) +
                        ", the one before ended in " + std::to_string(before.nTo));
        }
        // Entries read before read the same now; newer ones follow on without a
        // gap unless the ring moved past them (then it is full).
        for (const SensorSwitchEntry& e : entries) {
            for (const SensorSwitchEntry& p : previous) {
                if (p.nNumber == e.nNumber && memcmp(&p, &e, sizeof e) != 0)
                    st.fail("journal entry " + std::to_string(e.nNumber) + " read differently");
            }
        }
        if (!entries.empty()) {
            if (entries.front().nNumber > newest + 1 && entries.size() != kSwitchJournalEntries)
                st.fail("journal lost entries after " + std::to_string(newest));
            if (entries.back().nNumber < newest) st.fail("journal went back");
            newest = entries.back().nNumber;
        }
        previous.swap(entries);
    }
}

// Moves the clock and the day/night state, switches the scheme choice between
// time and day/night, and runs the factory reset halfway, followed by a pause of
// the clients in which the schemes get their windows again.
void driver(ISensorController& c, SoakState& st, std::chrono::steady_clock::time_point halfway,
            const std::function<void()>& relayout) {
    std::mt19937 rng(7);
    bool reset = false;
    while (st.running()) {
        host::clockSet(static_cast<int>(rng() % 24), static_cast<int>(rng() % 60));
        host::ispSetDNState(0, rng() % 3 == 0 ? 0 : 2);
        if (rng() % 8 == 0) {
            // The mode counts only when scheme 0 is current; a write into another scheme is harmless.
            c.setParamScheme(0);
            c.setParameter(KEY_SCHEME_MODE, rng() % 2 == 0 ? 1 : 2, true);
            st.count("driver scheme mode");
        }
        if (!reset && std::chrono::steady_clock::now() >= halfway) {
            reset = true;
            st.resets.run([&] { return c.resetParameters(); });
            st.count("resetParameters");
            st.pauseClients();
            relayout();
            st.resume();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(SoakTest, ClientsSensorThreadAndResetKeepEveryRecordedValue) {
    const int seconds = soakSeconds();
    ISensorController& c = *m_pCtrl;
    layOutSchemes(c);
    if (HasFatalFailure()) return;

    std::vector<size_t> ledgerPos;
    for (u32 key : kLedgerKeys) {
        for (size_t i = 0; i < m_vecFactory.size(); ++i)
            if (m_vecFactory[i].key == key) ledgerPos.push_back(i);
    }

    SoakState st;
    const auto start = std::chrono::steady_clock::now();
    st.deadline = start + std::chrono::seconds(seconds);
    st.lastChance = st.deadline + std::chrono::seconds(60);
    const int kChaosClients = 3;
    st.active = kChaosClients + static_cast<int>(ledgerPos.size());
    JournalSeen journal;
    bool relayoutOk = true;
    {
        Watchdog watchdog(std::chrono::seconds(seconds + 120));
        std::vector<std::thread> threads;
        for (int i = 0; i < kChaosClients; ++i)
            threads.emplace_back(chaosClient, std::ref(c), std::ref(st), std::cref(m_vecClientKeys),
                                 std::cref(m_vecFactory), 100u + static_cast<unsigned>(i));
        for (size_t i = 0; i < ledgerPos.size(); ++i)
            threads.emplace_back(ledgerClient, std::ref(c), std::ref(st), kLedgerKeys[i], ledgerPos[i],
                                 static_cast<u32>(m_vecFactory.size()));
        threads.emplace_back(journalReader, std::ref(c), std::ref(st), static_cast<u32>(kUserSchemes),
                             std::ref(journal));
        std::function<void()> relayout = [&] {
            layOutSchemes(c);
            relayoutOk = !HasFatalFailure();
        };
        std::thread drive(driver, std::ref(c), std::ref(st), start + std::chrono::seconds(seconds) / 2,
                          std::cref(relayout));
        drive.join();
        st.stop = true;
        for (std::thread& t : threads) t.join();
    }
    ASSERT_TRUE(relayoutOk);

    printf("soak: %d s, %ld operations, %ld ledger checks\n", seconds, st.operations.load(), st.ledgerChecks.load());
    for (const auto& op : st.opCounts) printf("soak:   %-28s %ld\n", op.first.c_str(), op.second);
    for (const std::string& f : st.failures) ADD_FAILURE() << f;
    EXPECT_EQ(1, st.resets.done.load()) << "the reset ran once";
    EXPECT_GT(st.ledgerChecks.load(), 0) << "the ledger compared no scheme twice";
    for (const char* op : kChaosOps) EXPECT_GT(st.opCounts[op], 0) << op << " never ran";
    printf("soak: journal read %ld times, %u switches recorded\n", journal.reads, journal.newest);
    EXPECT_GT(journal.reads, 0);
    for (u32 cause : {SWITCH_CAUSE_TIME_WINDOW, SWITCH_CAUSE_DAY_NIGHT, SWITCH_CAUSE_CLIENT, SWITCH_CAUSE_RESET})
        EXPECT_EQ(1u, journal.causes.count(cause)) << "the journal reader saw no " << sensorSwitchCauseName(cause);

    // The sensor thread still switches by the clock: 13:00 lies in scheme 2's window.
    host::clockSet(13, 0);
    ASSERT_TRUE(c.setParamMode(0));
    ASSERT_TRUE(c.setParamScheme(0));
    ASSERT_EQ(SNS_SUCCESS, c.setParameter(KEY_SCHEME_MODE, 1, true));
    ASSERT_TRUE(c.setParamMode(1));
    int scheme = -1;
    for (int i = 0; i < 2000 && scheme != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        c.getParamScheme(scheme);
    }
    EXPECT_EQ(2, scheme) << "the sensor thread no longer switches";
    // The latest entry is the switch that made scheme 2 current.
    std::vector<SensorSwitchEntry> entries;
    c.getSwitchJournal(entries);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(2, entries.back().nTo);
    EXPECT_EQ(SWITCH_CAUSE_TIME_WINDOW, entries.back().nCause);
    EXPECT_EQ(1300u, entries.back().nClock);

    // Every scheme file holds the factory keys in their order, one record each.
    const u32 keyValSum = c.getKeyValSum();
    c.uinit();
    m_pCtrl.reset();
    for (int s = 0; s < kUserSchemes; ++s) {
        std::string path = testsupport::schemeFilePath(s);
        ASSERT_EQ(8u * keyValSum, testsupport::readDeviceBytes(path).size()) << path;
        std::vector<KeyVal> records = testsupport::readSchemeFile(s);
        for (u32 i = 0; i < keyValSum; ++i) ASSERT_EQ(m_vecFactory[i].key, records[i].key) << path << " record " << i;
    }
}

}  // namespace
