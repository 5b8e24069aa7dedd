// Costs of the controller's main operations, each beside the floor it is compared with.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchDevice.h"
#include "HostControls.h"
#include "ISensorController.h"
#include "SensorFile.h"
#include "SensorKeyVal.h"
#include "ia_ioctrl.h"

namespace {

// The started controller shared by the benchmarks that need one.
struct Started {
    bench::BenchDevice device;
    ISensorController controller;
    Started() { bench::startController(controller, device); }
    ~Started() { controller.uinit(); }
};

Started& started() {
    static Started* s = new Started();
    return *s;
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
        benchmark::DoNotOptimize(ia_ioctrl_v2(0, (ia_cmd_e)34, IA_CMD_OPT_SET, &value));
    }
}
BENCHMARK(BM_BareIspCall);

void BM_SetParameter(benchmark::State& state) {
    ISensorController& c = started().controller;
    int v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c.setParameter(KEY_BRIGHTNESS, ++v & 0xff, true));
}
BENCHMARK(BM_SetParameter);

// ---- a whole scheme as text against the parse alone ----
void BM_ParseSchemeText(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::string text = schemeText(c, 0);
    std::vector<KeyVal> out(c.getKeyValSum() + 1);
    for (auto _ : state) {
        u32 n = 0;
        keyval_str2st(text, out.data(), &n, (u32)out.size());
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
    if (allDiffer) c.setParameters(schemeText(c, 1), true);
    else c.setParameter(KEY_BRIGHTNESS, (c.getSchemeArray(0)[0].value + 7) & 0x7f, true);
    c.setParamScheme(0);
}

void switchLoop(benchmark::State& state, int target) {
    ISensorController& c = started().controller;
    host::setTraceEnabled(true);
    host::clearTrace();
    c.switch_to(target, false);
    size_t sent = host::ispCalls(IA_CMD_OPT_SET).size();
    c.switch_to(0, false);
    host::setTraceEnabled(false);
    state.counters["isp_sets_per_switch"] = (double)sent;
    bool toTarget = true;
    for (auto _ : state) {
        c.switch_to(toTarget ? target : 0, false);
        toTarget = !toTarget;
    }
}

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
    state.counters["style_bytes"] = (double)style.size();
}
BENCHMARK(BM_ParsePrintStyle);

void BM_GetUIStyleFile(benchmark::State& state) {
    ISensorController& c = started().controller;
    for (auto _ : state) benchmark::DoNotOptimize(c.getUIStyleFile());
}
BENCHMARK(BM_GetUIStyleFile);

void BM_FactoryList(benchmark::State& state) {
    ISensorController& c = started().controller;
    std::vector<KeyVal> out(ISensorController::kFactoryCapacity);
    for (auto _ : state) {
        u32 n = 0;
        getFctData(1, c.sysConfig().szUIStyle, out.data(), &n, true);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FactoryList);

// ---- start-up with the wait scale at zero ----
void BM_InitUinit(benchmark::State& state) {
    bench::BenchDevice& device = started().device;
    for (auto _ : state) {
        ISensorController c;
        bench::startController(c, device);
        c.uinit();
    }
}
BENCHMARK(BM_InitUinit)->Unit(benchmark::kMillisecond);

// Heap held by one started controller (allocator's in-use bytes, style text included).
void BM_HeapOfStartedController(benchmark::State& state) {
    bench::BenchDevice& device = started().device;
    double bytes = 0;
    for (auto _ : state) {
        struct mallinfo2 before = mallinfo2();
        auto c = std::make_unique<ISensorController>();
        bench::startController(*c, device);
        struct mallinfo2 after = mallinfo2();
        bytes = (double)after.uordblks - (double)before.uordblks;
        c->uinit();
    }
    state.counters["heap_bytes"] = bytes;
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

void BM_SwitchEveryKeyDiffersByKeys(benchmark::State& state) {
    bench::BenchDevice& device = started().device;
    (void)device;
    ISensorController c;
    c.setChannelID(1);
    c.buildKeyCmdMap();
    std::vector<KeyVal> factory = syntheticFactory(c, (u32)state.range(0));
    c.buildStoreFromFactory(2, factory.data(), (u32)factory.size());
    c.switch_to(0, true);
    std::string text;
    for (KeyVal kv : factory) {
        kv.value += (kv.key >= 8000 && kv.key <= 8004) ? 0 : 1;
        keyval_st2str(text, &kv, 1);
    }
    c.switch_to(1, false);
    c.setParameters(text, true);
    bool toOne = false;
    for (auto _ : state) {
        c.switch_to(toOne ? 1 : 0, false);
        toOne = !toOne;
    }
    state.counters["keys"] = (double)factory.size();
    c.uinit();
    c.releaseStore();
    c.releaseKeyCmdMap();
}
BENCHMARK(BM_SwitchEveryKeyDiffersByKeys)->Arg(40)->Arg(138)->Arg(150);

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
    std::string style = syntheticStyle((int)state.range(0));
    for (auto _ : state) {
        std::string out;
        getDnaStyle(1, style.c_str(), out, true);
        benchmark::DoNotOptimize(out);
    }
    state.counters["style_bytes"] = (double)style.size();
}
BENCHMARK(BM_TrimStyleBySize)->Arg(50)->Arg(150)->Arg(600);

}  // namespace

BENCHMARK_MAIN();
