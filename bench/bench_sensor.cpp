// Costs of the controller's main operations, each beside the floor it is compared with.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "ISensorControllerTestAccess.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "SensorLog.h"
#include "StdoutCapture.h"
#include "files/SensorFsOps.h"
#include "ia_ioctrl.h"
#include "schemes/SwitchJournal.h"

namespace {

// Wait scale while the shared controller is measured: its sensor thread then
// sleeps a minute between passes. With scale 0 it would run pass after pass,
// yielding between them, and take a core and the platform's locks from the
// operation measured; on the camera it runs once a second.
constexpr double kQuietWaitScale = 60.0;

// Wait scale 0 for the life of the object (start-ups without their pauses),
// then the quiet scale again.
struct NoWaits {
    NoWaits() { host::setWaitScale(0); }
    ~NoWaits() { host::setWaitScale(kQuietWaitScale); }
};

// The started controller shared by the benchmarks that need one. It is never
// stopped (its thread sleeps in a quiet wait when the program ends); only its
// device tree is removed at the end, by removeStartedDevice.
struct Started {
    bench::BenchDevice device;
    ISensorController controller;
    Started() {
        bench::startController(controller, device);
        host::setWaitScale(kQuietWaitScale);
    }
};

Started* g_pStarted = nullptr;

Started& started() {
    if (g_pStarted == nullptr) g_pStarted = new Started();
    return *g_pStarted;
}

void removeStartedDevice() {
    if (g_pStarted != nullptr) g_pStarted->device.removeTree();
}

std::string schemeText(ISensorController& c, int delta) {
    std::string text;
    const KeyVal* scheme = c.getSchemeArray(c.getCurScheme());
    for (u32 i = 0; scheme != nullptr && i < c.getKeyValSum(); ++i) {
        KeyVal kv = scheme[i];
        kv.value += delta;
        keyval_st2str(text, &kv, 1);
    }
    return text;
}

// ---- setParameter against one bare simulator call ----
void BM_BareIspCall(benchmark::State& state) {
    started();
    int v = 0;
    for (auto _ : state) {
        int value = ++v & 0xff;
        benchmark::DoNotOptimize(ia_ioctrl_v2(0, static_cast<ia_cmd_e>(34), IA_CMD_OPT_SET, &value));
    }
}
BENCHMARK(BM_BareIspCall);

// The debug switch file that every log point re-reads (first its existence test).
const char* const kDebugSignFile = "/mnt/mtd/sign/Debug.sign";
// Log points that setParameter must pass on its way to the ISP: its own debug
// line, the "set" line of the parameter application and the two lines of the
// command gate. The run counts them as well (logPointsOfSetParameter).
constexpr int kSetParameterLogPoints = 4;

// Log points that one setParameter passes, counted in this run. Each log point
// re-reads the debug switch file; with the file at level 9 every one of them
// prints one line group ("\e[0m\e[<colour>m", the text, "\e[0m"), so the
// groups one call prints are its log points. The least of three counts, in case
// a pass of the shared controller's thread printed in between; the file is
// removed again, as it is while the timings run.
int logPointsOfSetParameter() {
    static int s_nPoints = -1;
    if (s_nPoints >= 0) return s_nPoints;
    ISensorController& c = started().controller;
    const std::string sign = host::hostPath(kDebugSignFile);
    for (int round = 0; round < 3; ++round) {
        if (FILE* file = fopen(sign.c_str(), "w")) {
            fputs("9\n0\n", file);
            fclose(file);
        }
        int value = 0;
        c.getParameter(KEY_BRIGHTNESS, value);
        // Standard output of the call goes to a device file, read back at the end.
        testsupport::StdoutCapture capture(host::hostPath("/tmp/bench-captured-stdout.txt"));
        capture.start();
        c.setParameter(KEY_BRIGHTNESS, (value + 1) & 0xff, true);
        const std::string text = capture.stop();
        remove(sign.c_str());
        static const std::regex group("\x1b\\[0m\x1b\\[[0-9]+m[^\x1b]*\x1b\\[0m");
        const int groups = static_cast<int>(
            std::distance(std::sregex_iterator(text.begin(), text.end(), group), std::sregex_iterator()));
        if (s_nPoints < 0 || groups < s_nPoints) s_nPoints = groups;
    }
    updateDebugLevel();
    return s_nPoints;
}

void BM_SetParameter(benchmark::State& state) {
    ISensorController& c = started().controller;
    const int points = logPointsOfSetParameter();
    int v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c.setParameter(KEY_BRIGHTNESS, ++v & 0xff, true));
    state.counters["log_points"] = points;
}
BENCHMARK(BM_SetParameter);

// What the specified setParameter cannot do without: the bare ISP call, plus
// the debug switch file's existence test (the library's own, SensorFsOps) at
// each log point it must pass.
void BM_SetParameterFloor(benchmark::State& state) {
    started();
    int v = 0;
    for (auto _ : state) {
        int value = ++v & 0xff;
        benchmark::DoNotOptimize(ia_ioctrl_v2(0, static_cast<ia_cmd_e>(34), IA_CMD_OPT_SET, &value));
        for (int i = 0; i < kSetParameterLogPoints; ++i) benchmark::DoNotOptimize(SensorFsOps::exists(kDebugSignFile));
    }
    state.counters["log_points"] = kSetParameterLogPoints;
}
BENCHMARK(BM_SetParameterFloor);

// ---- a whole scheme as text against the parse alone ----
void BM_ParseSchemeText(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::string text = schemeText(c, 0);
    std::vector<KeyVal> out(c.getKeyValSum() + 1);
    for (auto _ : state) {
        u32 n = 0;
        keyval_str2st(text, out.data(), &n, static_cast<u32>(out.size()));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ParseSchemeText);

void BM_SetParametersTextInForce(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::string text = schemeText(c, 0);
    for (auto _ : state) benchmark::DoNotOptimize(c.setParameters(text, true));
}
BENCHMARK(BM_SetParametersTextInForce);

void BM_SetParametersTextForced(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::string text = schemeText(c, 0);
    for (auto _ : state) benchmark::DoNotOptimize(c.setParameters(text, false));
}
BENCHMARK(BM_SetParametersTextForced);

// ---- normal switches: every key differing, one key differing ----
// Prepares scheme `target` from scheme 0's values plus delta (every key) or plus
// a brightness change only, and switches back and forth.
void prepareScheme(ISensorController& c, int target, bool allDiffer) {
    c.setParamScheme(0);
    std::string base = schemeText(c, 0);
    c.setParamScheme(target);
    c.setParameters(base, true);
    if (allDiffer) {
        c.setParameters(schemeText(c, 1), true);
    } else {
        c.setParameter(KEY_BRIGHTNESS, (c.getSchemeArray(0)[0].value + 7) & 0x7f, true);
    }
    c.setParamScheme(0);
}

// The rules of a normal switch, from the key list: what no switch sends to the ISP.
bool isSharedDayNightKey(u32 key) { return sensorKeyHasFlag(key, KF_DAY_NIGHT_SHARED); }
bool isNeverSentKey(u32 key) { return key == KEY_SCHEME_MODE || sensorKeyHasFlag(key, KF_NEVER_SENT); }
bool isOneShotKey(u32 key) { return sensorKeyHasFlag(key, KF_ONE_SHOT); }

// What one normal switch from -> to sent to the ISP, against what differs
// between the two schemes. Runs the switch with the trace on.
void censusOfSwitch(benchmark::State& state, ISensorController& c, int from, int to) {
    const KeyVal* before = c.getSchemeArray(static_cast<u32>(from));
    const KeyVal* after = c.getSchemeArray(static_cast<u32>(to));
    const keycmd* map = c.getKeyCmdMap();
    std::map<u32, const keycmd*> rowOfKey;
    std::map<u32, const keycmd*> rowOfCmd;
    for (u32 r = 0; map != nullptr && r < c.getKeyCmdNum(); ++r) {
        rowOfKey[map[r].key] = &map[r];
        if (map[r].func != nullptr) rowOfCmd[map[r].ia_cmd] = &map[r];
    }
    std::set<u32> differing;
    for (u32 i = 0; before != nullptr && after != nullptr && i < c.getKeyValSum(); ++i)
        if (before[i].value != after[i].value) differing.insert(after[i].key);

    const bool bSharedHeld = c.isSchemeByDN() && to != 0;
    u32 sendable = 0;
    for (u32 key : differing) {
        auto row = rowOfKey.find(key);
        bool oneShot = isOneShotKey(key);
        bool noHandler = row != rowOfKey.end() && row->second->func == nullptr;
        if (!isNeverSentKey(key) && !oneShot && !noHandler && !(bSharedHeld && isSharedDayNightKey(key))) ++sendable;
    }

    host::setTraceEnabled(true);
    host::clearTrace();
    c.switch_to(to, false);
    std::vector<host::TraceEvent> sets = host::ispCalls(IA_CMD_OPT_SET);
    host::setTraceEnabled(false);
    c.switch_to(from, false);

    u32 oneShotSets = 0, neverSentSets = 0, sharedSets = 0, unchangedSets = 0;
    for (const host::TraceEvent& e : sets) {
        if (isNeverSentKey(e.cmd)) ++neverSentSets;
        auto row = rowOfCmd.find(e.cmd);
        if (row == rowOfCmd.end()) continue;
        const keycmd& k = *row->second;
        if (isOneShotKey(k.key)) ++oneShotSets;
        if (bSharedHeld && isSharedDayNightKey(k.key)) ++sharedSets;
        if (k.func == &ISensorController::doIaCmd && differing.count(k.key) == 0) ++unchangedSets;
    }
    state.counters["isp_sets_per_switch"] = static_cast<double>(sets.size());
    state.counters["differing_keys"] = static_cast<double>(differing.size());
    state.counters["sendable_keys"] = static_cast<double>(sendable);
    // Sets that a normal switch must never make: one-shot commands, placeholder,
    // scheme-mode and schedule keys, shared day/night keys while held, and plain
    // keys whose value did not change.
    state.counters["forbidden_sets"] = static_cast<double>(oneShotSets + neverSentSets + sharedSets + unchangedSets);
}

void switchLoop(benchmark::State& state, ISensorController& c, int from, int to) {
    censusOfSwitch(state, c, from, to);
    bool toTarget = true;
    for (auto _ : state) {
        c.switch_to(toTarget ? to : from, false);
        toTarget = !toTarget;
    }
    if (!toTarget) c.switch_to(from, false);
}

void switchLoop(benchmark::State& state, int target) { switchLoop(state, started().controller, 0, target); }

void BM_SwitchEveryKeyDiffers(benchmark::State& state) {
    prepareScheme(started().controller, 1, true);
    switchLoop(state, 1);
}
BENCHMARK(BM_SwitchEveryKeyDiffers);

void BM_SwitchOneKeyDiffers(benchmark::State& state) {
    prepareScheme(started().controller, 2, false);
    switchLoop(state, 2);
}
BENCHMARK(BM_SwitchOneKeyDiffers);

// ---- the switch journal ----
// The entry every switch writes as it ends: the prepared cause (a client's),
// the device time read from the platform clock, the slot's counter steps and
// words. The table sets it against the normal switches above: a switch costs
// what it cost without its entry plus this (and a load and a store of the key
// counter per key sent).
void BM_SwitchJournalEntry(benchmark::State& state) {
    started();
    std::unique_ptr<SwitchJournal> journal(new SwitchJournal());
    const SwitchJournal::Outcome outcome = {0, 1, SWITCH_KIND_NORMAL, SCHEME_MODE_FIXED, false, 1, 0};
    for (auto _ : state) {
        journal->prepare(SWITCH_CAUSE_CLIENT, 1);
        journal->record(outcome);
    }
}
BENCHMARK(BM_SwitchJournalEntry);

// A reader's copy of the full ring (64 entries), as sensorctl's journal makes it.
void BM_SwitchJournalRead(benchmark::State& state) {
    started();
    std::unique_ptr<SwitchJournal> journal(new SwitchJournal());
    const SwitchJournal::Outcome outcome = {0, 1, SWITCH_KIND_NORMAL, SCHEME_MODE_FIXED, false, 1, 0};
    for (u32 i = 0; i < kSwitchJournalEntries; ++i) {
        journal->prepare(SWITCH_CAUSE_CLIENT, 1);
        journal->record(outcome);
    }
    std::vector<SensorSwitchEntry> entries;
    for (auto _ : state) {
        journal->read(entries);
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_SwitchJournalRead);

// ---- reads and saves ----
void BM_GetAllParameters(benchmark::State& state) {
    ISensorController& c = started().controller;
    for (auto _ : state) {
        std::string out;
        c.getAllParameters(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_GetAllParameters);

void BM_Flush(benchmark::State& state) {
    ISensorController& c = started().controller;
    c.setParamScheme(0);
    for (auto _ : state) benchmark::DoNotOptimize(c.flush());
}
BENCHMARK(BM_Flush);

// ---- UI style against one parse plus print of the same text ----
void BM_ParsePrintStyle(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::string style = c.getSysConfig().szUIStyle ? c.getSysConfig().szUIStyle : "";
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(style.c_str(), nullptr, TIXML_ENCODING_UTF8);
        TiXmlPrinter printer;
        doc.Accept(&printer);
        std::string out = printer.CStr();
        benchmark::DoNotOptimize(out);
    }
    state.counters["style_bytes"] = static_cast<double>(style.size());
}
BENCHMARK(BM_ParsePrintStyle);

void BM_GetUIStyleFile(benchmark::State& state) {
    ISensorController& c = started().controller;
    for (auto _ : state) benchmark::DoNotOptimize(c.getUIStyleFile());
}
BENCHMARK(BM_GetUIStyleFile);

// ---- the control catalogue and the check of one pair, against the style file ----
void BM_GetControls(benchmark::State& state) {
    ISensorController& c = started().controller;
    for (auto _ : state) {
        SensorCatalogue catalogue;
        c.getControls(catalogue);
        benchmark::DoNotOptimize(catalogue.vecControls.data());
    }
    SensorCatalogue catalogue;
    c.getControls(catalogue);
    state.counters["keys"] = static_cast<double>(catalogue.vecControls.size());
}
BENCHMARK(BM_GetControls);

void BM_ValidateOnePair(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::vector<SensorPairCheck> checks;
    for (auto _ : state) benchmark::DoNotOptimize(c.validateParameters("(34,60)", checks));
}
BENCHMARK(BM_ValidateOnePair);

void BM_FactoryList(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::vector<KeyVal> out(ISensorController::kFactoryCapacity);
    for (auto _ : state) {
        u32 n = 0;
        getFctData(1, c.getSysConfig().szUIStyle, out.data(), &n, true);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FactoryList);

// ---- costs against their counted floors, in interleaved pairs ----
// Each iteration of these benchmarks is one pair: a run of the cost and a run of
// its floor, in an order drawn at random, each timed on its own. The counters
// give the least, median and largest ratio of the pairs and the median times:
// a cost and its floor always share the same stretch of a loaded machine. The
// floors are counted in the same run: the log points a call passes (each tests
// the debug switch file: one stat) and the ISP calls it makes.

// One call and its counts.
struct Counted {
    int logPoints = 0;
    int ispCalls = 0;
};

// The log points and ISP calls of p_fnCall, counted as logPointsOfSetParameter
// counts: with the switch file at level 9 every log point prints one line group.
// The least of three counts, in case a pass of the shared thread came between.
Counted countCall(const std::function<void()>& p_fnCall) {
    const std::string sign = host::hostPath(kDebugSignFile);
    static const std::regex group("\x1b\\[0m\x1b\\[[0-9]+m[^\x1b]*\x1b\\[0m");
    Counted least{-1, -1};
    for (int round = 0; round < 3; ++round) {
        if (FILE* file = fopen(sign.c_str(), "w")) {
            fputs("9\n0\n", file);
            fclose(file);
        }
        testsupport::StdoutCapture capture(host::hostPath("/tmp/bench-captured-stdout.txt"));
        host::setTraceEnabled(true);
        host::clearTrace();
        capture.start();
        p_fnCall();
        const std::string text = capture.stop();
        const int calls = static_cast<int>(host::ispCalls().size());
        host::setTraceEnabled(false);
        remove(sign.c_str());
        const int groups = static_cast<int>(
            std::distance(std::sregex_iterator(text.begin(), text.end(), group), std::sregex_iterator()));
        if (least.logPoints < 0 || groups < least.logPoints) least.logPoints = groups;
        if (least.ispCalls < 0 || calls < least.ispCalls) least.ispCalls = calls;
    }
    updateDebugLevel();
    return least;
}

// The floor of a call with these counts: one existence test of the debug switch
// file per log point and one bare ISP set per ISP call.
void floorOf(const Counted& p_stCounts, int& p_nValue) {
    for (int i = 0; i < p_stCounts.ispCalls; ++i) {
        int value = ++p_nValue & 0xff;
        benchmark::DoNotOptimize(ia_ioctrl_v2(0, static_cast<ia_cmd_e>(34), IA_CMD_OPT_SET, &value));
    }
    for (int i = 0; i < p_stCounts.logPoints; ++i) benchmark::DoNotOptimize(SensorFsOps::exists(kDebugSignFile));
}

double median(std::vector<double> p_vecValues) {
    if (p_vecValues.empty()) return 0;
    std::sort(p_vecValues.begin(), p_vecValues.end());
    const size_t n = p_vecValues.size();
    return n % 2 == 1 ? p_vecValues[n / 2] : (p_vecValues[n / 2 - 1] + p_vecValues[n / 2]) / 2;
}

// Runs p_nCalls calls of each side per pair, one pair per iteration of state.
void interleavedPairs(benchmark::State& state, int p_nCalls, const std::function<void()>& p_fnCost,
                      const std::function<void()>& p_fnFloor) {
    using Clock = std::chrono::steady_clock;
    std::mt19937 random(std::random_device{}());
    std::vector<double> ratios, costs, floors;
    auto timed = [p_nCalls](const std::function<void()>& p_fn) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < p_nCalls; ++i) p_fn();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / p_nCalls;
    };
    for (auto _ : state) {
        double cost = 0;
        double floor = 0;
        if (random() & 1u) {
            cost = timed(p_fnCost);
            floor = timed(p_fnFloor);
        } else {
            floor = timed(p_fnFloor);
            cost = timed(p_fnCost);
        }
        costs.push_back(cost);
        floors.push_back(floor);
        ratios.push_back(floor > 0 ? cost / floor : 0);
    }
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    state.counters["cost_ns"] = median(costs);
    state.counters["floor_ns"] = median(floors);
}

// Pairs per repetition, and calls per side of a pair (a few milliseconds each).
constexpr int kPairs = 15;

void BM_SetParameterVsFloor(benchmark::State& state) {
    ISensorController& c = started().controller;
    int v = 0;
    const Counted counts = countCall([&] { c.setParameter(KEY_BRIGHTNESS, ++v & 0xff, true); });
    int f = 0;
    interleavedPairs(
        state, 400, [&] { benchmark::DoNotOptimize(c.setParameter(KEY_BRIGHTNESS, ++v & 0xff, true)); },
        [&] { floorOf(counts, f); });
    state.counters["log_points"] = counts.logPoints;
    state.counters["isp_calls"] = counts.ispCalls;
}
BENCHMARK(BM_SetParameterVsFloor)->Iterations(kPairs);

// A normal switch from -> to and back is one call of the cost; the floor holds
// the counts of both.
void switchVsFloor(benchmark::State& state, int p_nTarget, bool p_bAllDiffer, int p_nCalls) {
    ISensorController& c = started().controller;
    prepareScheme(c, p_nTarget, p_bAllDiffer);
    const Counted both = countCall([&] {
        c.switch_to(p_nTarget, false);
        c.switch_to(0, false);
    });
    int f = 0;
    interleavedPairs(
        state, p_nCalls,
        [&] {
            c.switch_to(p_nTarget, false);
            c.switch_to(0, false);
        },
        [&] { floorOf(both, f); });
    state.counters["log_points"] = both.logPoints / 2.0;
    state.counters["isp_calls"] = both.ispCalls / 2.0;
}

void BM_SwitchOneKeyVsFloor(benchmark::State& state) { switchVsFloor(state, 2, false, 20); }
BENCHMARK(BM_SwitchOneKeyVsFloor)->Iterations(kPairs);

void BM_SwitchEveryKeyVsFloor(benchmark::State& state) { switchVsFloor(state, 1, true, 8); }
BENCHMARK(BM_SwitchEveryKeyVsFloor)->Iterations(kPairs);

// getUIStyleFile against one parse and one print of the same style; with
// p_bCounted the floor also holds the log points and ISP queries it counts.
void styleVsParsePrint(benchmark::State& state, bool p_bCounted) {
    ISensorController& c = started().controller;
    std::string style = c.getSysConfig().szUIStyle ? c.getSysConfig().szUIStyle : "";
    Counted counts;
    if (p_bCounted) counts = countCall([&] { c.getUIStyleFile(); });
    int f = 0;
    interleavedPairs(
        state, 20, [&] { benchmark::DoNotOptimize(c.getUIStyleFile()); },
        [&] {
            TiXmlDocument doc;
            doc.Parse(style.c_str(), nullptr, TIXML_ENCODING_UTF8);
            TiXmlPrinter printer;
            doc.Accept(&printer);
            std::string out = printer.CStr();
            benchmark::DoNotOptimize(out);
            floorOf(counts, f);
        });
    state.counters["style_bytes"] = static_cast<double>(style.size());
    if (p_bCounted) {
        state.counters["log_points"] = counts.logPoints;
        state.counters["isp_calls"] = counts.ispCalls;
    }
}

void BM_GetUIStyleFileVsParsePrint(benchmark::State& state) { styleVsParsePrint(state, false); }
BENCHMARK(BM_GetUIStyleFileVsParsePrint)->Iterations(kPairs);

void BM_GetUIStyleFileVsParsePrintAndCounted(benchmark::State& state) { styleVsParsePrint(state, true); }
BENCHMARK(BM_GetUIStyleFileVsParsePrintAndCounted)->Iterations(kPairs);

// ---- start-up with the wait scale at zero ----
void BM_InitUinit(benchmark::State& state) {
    bench::BenchDevice& device = started().device;
    NoWaits noWaits;
    for (auto _ : state) {
        ISensorController c;
        bench::startController(c, device);
        c.uinit();
    }
}
BENCHMARK(BM_InitUinit)->Unit(benchmark::kMillisecond);

// Bytes in use according to the allocator: small blocks and the blocks it maps
// on their own (large ones, which uordblks leaves out).
double heapInUse() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// Heap held by one started controller, the object itself and the style text in
// SysConfig included. Start-up runs on this thread, so its blocks come from the
// arena that mallinfo2 reports.
void BM_HeapOfStartedController(benchmark::State& state) {
    bench::BenchDevice& device = started().device;
    NoWaits noWaits;
    double bytes = 0;
    double styleBytes = 0;
    for (auto _ : state) {
        double before = heapInUse();
        auto c = std::make_unique<ISensorController>();
        bench::startController(*c, device);
        bytes = heapInUse() - before;
        const char* style = c->getSysConfig().szUIStyle;
        styleBytes = style != nullptr ? static_cast<double>(malloc_usable_size(const_cast<char*>(style))) : 0;
        c->uinit();
    }
    state.counters["heap_bytes"] = bytes;
    state.counters["style_bytes"] = styleBytes;
}
BENCHMARK(BM_HeapOfStartedController)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- growth with the number of keys ----
std::vector<KeyVal> syntheticFactory(ISensorController& c, u32 count) {
    std::vector<KeyVal> list;
    const u32 scheme[] = {8000, 8001, 8002, 8003, 8004};
    for (u32 k : scheme) list.push_back({k, 0});
    list[3].value = 24;
    const keycmd* map = c.getKeyCmdMap();
    // Keys of the map with a handler, then the placeholders 10 and 11; beyond the
    // map's keys (150 entries) the rest are keys the map lacks, which are reported.
    for (u32 row = 0; map != nullptr && row < c.getKeyCmdNum() && list.size() < count; ++row) {
        if (map[row].func != nullptr) list.push_back({map[row].key, 1});
    }
    for (u32 placeholder : {10u, 11u}) {
        if (list.size() < count) list.push_back({placeholder, 0});
    }
    for (u32 extra = 20000; list.size() < count; ++extra) list.push_back({extra, 1});
    list.resize(count);
    return list;
}

// Moves the first p_nCount scheme files of camera 1 aside for the life of the
// object, so that a synthetic store starts from its own list and the shared
// controller's files come back unchanged afterwards.
class SchemeFilesAside {
public:
    explicit SchemeFilesAside(u32 p_nCount) {
        for (u32 i = 0; i < p_nCount; ++i) {
            std::string path = host::hostPath("/mnt/mtd/code/config_file/sensor" + std::to_string(i) + ".cfg");
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) {
                std::filesystem::rename(path, path + ".aside", ec);
                if (!ec) m_vecMoved.push_back(path);
            } else {
                m_vecCreated.push_back(path);
            }
        }
    }
    ~SchemeFilesAside() {
        std::error_code ec;
        for (const std::string& path : m_vecCreated) std::filesystem::remove(path, ec);
        for (const std::string& path : m_vecMoved) std::filesystem::rename(path + ".aside", path, ec);
    }
    SchemeFilesAside(const SchemeFilesAside&) = delete;
    SchemeFilesAside& operator=(const SchemeFilesAside&) = delete;

private:
    std::vector<std::string> m_vecMoved;
    std::vector<std::string> m_vecCreated;
};

// A controller without start-up or thread: the map, and p_nSchemes schemes built
// from a synthetic list of p_nKeys entries, scheme mode p_nMode. Scheme
// p_nEdited is then made current and every value but the scheme-mode and
// schedule keys raised by one, so that it differs from the others in every key.
struct SyntheticController {
    SchemeFilesAside aside;
    ISensorController c;
    u32 keys = 0;
    SyntheticController(u32 p_nKeys, u32 p_nSchemes, s32 p_nMode, int p_nEdited) : aside(p_nSchemes) {
        c.setChannelID(1);
        ISensorControllerTestAccess::buildKeyCmdMap(c);
        std::vector<KeyVal> factory = syntheticFactory(c, p_nKeys);
        keys = static_cast<u32>(factory.size());
        ISensorControllerTestAccess::buildStoreFromFactory(c, p_nSchemes, factory.data(), keys);
        c.switch_to(0, true);
        // Scheme 0's mode key sets the mode and hands it to the other schemes.
        c.setParameter(KEY_SCHEME_MODE, p_nMode, true);
        std::string text;
        for (KeyVal kv : factory) {
            if (kv.key >= 8000 && kv.key <= 8004) continue;
            kv.value += 1;
            keyval_st2str(text, &kv, 1);
        }
        c.switch_to(p_nEdited, false);
        c.setParameters(text, true);
    }
    ~SyntheticController() {
        c.uinit();
        ISensorControllerTestAccess::releaseStore(c);
        ISensorControllerTestAccess::releaseKeyCmdMap(c);
    }
};

// Fixed scheme mode, schemes 0 and 1 differing in every key.
void BM_SwitchEveryKeyDiffersByKeys(benchmark::State& state) {
    started();
    SyntheticController s(static_cast<u32>(state.range(0)), 2, 0, 1);
    switchLoop(state, s.c, 1, 0);
    state.counters["keys"] = static_cast<double>(s.keys);
}
BENCHMARK(BM_SwitchEveryKeyDiffersByKeys)->Arg(40)->Arg(138)->Arg(150);

// Day/night scheme mode, schemes 1 and 2 differing in every key: neither is
// scheme 0, so the shared day/night keys stay as scheme 0 set them.
void BM_SwitchDayNightModeEveryKeyDiffers(benchmark::State& state) {
    started();
    SyntheticController s(138, 3, 2, 1);
    switchLoop(state, s.c, 1, 2);
    state.counters["keys"] = static_cast<double>(s.keys);
}
BENCHMARK(BM_SwitchDayNightModeEveryKeyDiffers);

// ---- growth with the size of the style ----
std::string syntheticStyle(int settings) {
    std::string s = "<style><tab key=\"image\">";
    for (int i = 0; i < settings; ++i) {
        s += "<setting id=\"" + std::to_string(30000 + i) + "\" value=\"1\">";
        for (int o = 0; o < 4; ++o) s += "<option index=\"" + std::to_string(o) + "\"/>";
        s += "</setting>";
    }
    return s + "</tab></style>";
}

void BM_TrimStyleBySize(benchmark::State& state) {
    std::string style = syntheticStyle(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string out;
        getDnaStyle(1, style.c_str(), out, true);
        benchmark::DoNotOptimize(out);
    }
    state.counters["style_bytes"] = static_cast<double>(style.size());
}
BENCHMARK(BM_TrimStyleBySize)->Arg(50)->Arg(150)->Arg(600);

// ---- a log point against the length of the switch file's first line ----
// The first line holds level 1 and blanks up to the length given, the second 0;
// a log point reads only the start of each line, so the length must not count.
void BM_LogPointBySwitchFileLine(benchmark::State& state) {
    started();
    const std::string path = host::hostPath("/mnt/mtd/sign/Debug.sign");
    std::string content = "1" + std::string(static_cast<size_t>(state.range(0)) - 1, ' ') + "\n0\n";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(content.data(), 1, content.size(), file) != content.size()) {
        if (file != nullptr) fclose(file);
        state.SkipWithError("cannot write the debug switch file");
        return;
    }
    fclose(file);
    for (auto _ : state) updateDebugLevel();
    remove(path.c_str());
    updateDebugLevel();
    state.counters["line_bytes"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LogPointBySwitchFileLine)->Arg(1)->Arg(10 << 20);

}  // namespace

// The Debian package of Google Benchmark is compiled without NDEBUG and so calls
// itself a DEBUG library; that concerns only its own bookkeeping between runs.
// The timed loops are compiled here, and the library under test is built as
// the context's sensor_build_type says.
int main(int argc, char** argv) {
    benchmark::AddCustomContext("sensor_build_type", SENSOR_BUILD_TYPE);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeStartedDevice();
    return 0;
}
