#!/usr/bin/env python3
"""Prints the benchmark results as a table: each cost, each cost beside its floor
with the ratio, the goals, and how the costs grow with keys and style size.

Usage: bench_table.py BENCH.json [ARMHF_STRIPPED_BYTES] [--workbench WORKBENCH.json]
With repetitions the median is shown. Exits 1 when a goal is missed or a
benchmark stopped on an error."""
import json
import sys

# (cost, floor, goal for cost / floor or None)
PAIRS = [
    ("BM_SetParameter", "BM_SetParameterFloor", 1.3),
    ("BM_SetParameter", "BM_BareIspCall", None),
    ("BM_SetParametersTextInForce", "BM_ParseSchemeText", None),
    ("BM_SetParametersTextForced", "BM_ParseSchemeText", None),
    ("BM_SwitchEveryKeyDiffers", "BM_SwitchOneKeyDiffers", None),
    ("BM_GetUIStyleFile", "BM_ParsePrintStyle", 3.0),
    ("BM_GetControls", "BM_GetUIStyleFile", 1.2),
    ("BM_ValidateOnePair", "BM_GetControls", 0.1),
    ("BM_LogPointBySwitchFileLine/10485760", "BM_LogPointBySwitchFileLine/1", 2.0),
]
SWITCHES = ["BM_SwitchEveryKeyDiffers", "BM_SwitchOneKeyDiffers", "BM_SwitchDayNightModeEveryKeyDiffers"]
# Switches set against the journal entry each of them writes: the switch's cost
# over its cost without the entry.
JOURNALED = ["BM_SwitchOneKeyDiffers", "BM_SwitchEveryKeyDiffers"]
JOURNAL_ENTRY = "BM_SwitchJournalEntry"
JOURNAL_GOAL = 1.05
# (benchmark, goal for its interleaved pairs' median ratio, enforced): a cost and
# its counted floor timed in pairs of runs in random order (bench_sensor.cpp). A
# goal that is shown but not enforced yet carries False.
INTERLEAVED = [
    ("BM_SetParameterVsFloor", "setParameter / (ISP calls + log points' stats)", 1.05, False),
    ("BM_SwitchOneKeyVsFloor", "one-key switch / (ISP calls + log points' stats)", 1.05, False),
    ("BM_SwitchEveryKeyVsFloor", "every-key switch / (ISP calls + log points' stats)", 1.05, False),
    ("BM_GetUIStyleFileVsParsePrint", "getUIStyleFile / (one parse + one print)", 1.2, False),
    ("BM_GetUIStyleFileVsParsePrintAndCounted", "getUIStyleFile / (one parse + one print + ISP calls + stats)", 1.2, True),
]
COUNTERS = ("log_points", "isp_calls", "isp_sets_per_switch", "sendable_keys", "differing_keys", "forbidden_sets", "heap_bytes", "keys",
            "style_bytes", "line_bytes", "png_bytes", "rss_bytes", "peak_rss_bytes", "entries", "requests", "unanswered")
UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
INIT_GOAL_MS = 100
HEAP_GOAL = 256 * 1024
ARMHF_GOAL = 300 * 1024
CHANGE_TO_PICTURE_GOAL_MS = 50
WORKBENCH_MEMORY_GOAL = 64 * 1024 * 1024
# (cost, floor, goal for cost / floor, enforced): the workbench's answers against
# their floors. A goal that is shown but not enforced yet carries False.
WORKBENCH_RATIOS = [
    ("BM_WorkbenchChangeToPicture", "BM_PictureRenderEncode", 1.1, True),
    ("BM_WorkbenchValues", "BM_WorkbenchSimulation", 5.0, True),
    ("BM_WorkbenchValues64", "BM_WorkbenchSimulation64", 3.0, True),
    ("BM_WorkbenchPicture", "BM_PictureRenderEncode", 1.1, True),
    ("BM_OnvifSnapshot", "BM_SnapshotRenderEncode", 1.2, True),
]


def errors(path):
    """The benchmarks of PATH that stopped on an error, with their messages."""
    found = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("error_occurred"):
            found[b.get("run_name", b["name"]).replace("/real_time", "")] = b.get("error_message", "?")
    return found


def load(path):
    data = json.load(open(path))
    runs = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]).split("/iterations:")[0]
        if name in runs and runs[name].get("run_type") == "aggregate":
            continue
        runs[name] = b
    return data.get("context", {}), runs


def ns(b):
    return b["real_time"] * UNIT[b.get("time_unit", "ns")]


def main(path, armhf_bytes=None, workbench=None):
    context, rows = load(path)
    if workbench is not None:
        rows.update({n.replace("/real_time", ""): b for n, b in load(workbench)[1].items()})
    t = {n: ns(b) for n, b in rows.items()}
    missed = []

    def goal(ok, text):
        if not ok:
            missed.append(text)
        return "ok" if ok else "MISSED"

    print(f"library under test: {context.get('sensor_build_type', '?')} build; "
          f"Google Benchmark library: {context.get('library_build_type', '?')} "
          "(Debian's package, compiled without NDEBUG; the timed loops are compiled with the benchmarks)")
    if context.get("sensor_build_type") not in ("Release", "RelWithDebInfo", "MinSizeRel"):
        missed.append("the library under test is not an optimised build")
    print()
    print(f"{'benchmark':44} {'time':>14}  counters")
    for name, b in rows.items():
        extra = ", ".join(f"{k}={b[k]:.0f}" for k in COUNTERS if k in b)
        print(f"{name:44} {t[name]:12.0f}ns  {extra}")

    print()
    print(f"{'cost':36} {'floor':24} {'ratio':>8}  goal")
    for cost, floor, limit in PAIRS:
        if cost in t and floor in t and t[floor] > 0:
            ratio = t[cost] / t[floor]
            verdict = "" if limit is None else f"<= {limit:g} " + goal(ratio <= limit, f"{cost} / {floor} <= {limit}")
            print(f"{cost:36} {floor:24} {ratio:8.2f}  {verdict}")

    print()
    for name, what, limit, enforced in INTERLEAVED:
        b = rows.get(name)
        if b is None or "ratio_median" not in b:
            continue
        counted = ""
        if "log_points" in b:
            counted = f" ({b['isp_calls']:g} ISP calls, {b['log_points']:g} log points)"
        text = f"{name} median ratio <= {limit:g}"
        verdict = goal(b["ratio_median"] <= limit, text) if enforced else (
            "ok" if b["ratio_median"] <= limit else "not met (not enforced yet)")
        print(f"{what}{counted}: pairs min / median / max {b['ratio_min']:.3f} / {b['ratio_median']:.3f} / "
              f"{b['ratio_max']:.3f}  goal <= {limit:g} {verdict}")

    # The floor of setParameter counts the log points it must pass; the run
    # counted those it passed.
    passed = rows.get("BM_SetParameter", {}).get("log_points")
    must = rows.get("BM_SetParameterFloor", {}).get("log_points")
    if passed is not None and must is not None:
        print(f"BM_SetParameter passes {passed:.0f} log points, each testing the debug switch file; "
              f"the floor counts the {must:.0f} it must pass  "
              + goal(passed == must, f"BM_SetParameter passes {must:.0f} log points"))

    print()
    for name in SWITCHES + [n for n in rows if n.startswith("BM_SwitchEveryKeyDiffersByKeys")]:
        b = rows.get(name)
        if b is None or "isp_sets_per_switch" not in b:
            continue
        sets, sendable, forbidden = b["isp_sets_per_switch"], b["sendable_keys"], b["forbidden_sets"]
        ok = sets <= sendable and forbidden == 0
        print(f"{name}: {sets:.0f} ISP sets for {b['differing_keys']:.0f} differing keys ({sendable:.0f} sendable), "
              f"{forbidden:.0f} forbidden  at most the differing keys "
              + goal(ok, f"{name} sends only differing keys"))

    entry = t.get(JOURNAL_ENTRY)
    for name in JOURNALED:
        if entry is None or name not in t or t[name] <= entry:
            continue
        ratio = t[name] / (t[name] - entry)
        print(f"{name}: {t[name] / 1e3:.1f} us, of which its journal entry {entry:.0f} ns: "
              f"{ratio:.4f} times the switch without it  <= {JOURNAL_GOAL:g} "
              + goal(ratio <= JOURNAL_GOAL, f"{name} with its journal entry <= {JOURNAL_GOAL} x without"))

    by_keys = sorted((rows[n]["keys"], t[n], rows[n]["differing_keys"]) for n in rows
                     if n.startswith("BM_SwitchEveryKeyDiffersByKeys/"))
    if by_keys:
        print("growth with keys (normal switch, every key differing): "
              + ", ".join(f"{k:.0f} keys {v / 1e3:.0f} us ({v / d:.0f} ns per differing key)" for k, v, d in by_keys))
    by_style = sorted((rows[n]["style_bytes"], t[n]) for n in rows if n.startswith("BM_TrimStyleBySize/"))
    if by_style:
        print("growth with style size (trimming): "
              + ", ".join(f"{s / 1024:.1f} KiB {v / 1e3:.0f} us ({v / (s / 1024) / 1e3:.1f} us per KiB)"
                          for s, v in by_style))

    print()
    if "BM_InitUinit" in t:
        ms = t["BM_InitUinit"] / 1e6
        print(f"init+uinit (wait scale 0): {ms:.2f} ms  goal < {INIT_GOAL_MS} ms "
              + goal(ms < INIT_GOAL_MS, "init+uinit < 100 ms"))
    heap = rows.get("BM_HeapOfStartedController", {})
    if "heap_bytes" in heap:
        print(f"heap of a started controller: {heap['heap_bytes']:.0f} bytes "
              f"(style text {heap.get('style_bytes', 0):.0f} of them)  goal < {HEAP_GOAL} "
              + goal(heap["heap_bytes"] < HEAP_GOAL, "heap < 256 KiB"))
    change = rows.get("BM_WorkbenchChangeToPicture")
    if change is not None:
        ms = t["BM_WorkbenchChangeToPicture"] / 1e6
        parts = ""
        if "BM_WorkbenchLiveChange" in t and "BM_WorkbenchPicture" in t:
            parts = (f" (live change {t['BM_WorkbenchLiveChange'] / 1e6:.1f} ms, picture "
                     f"{t['BM_WorkbenchPicture'] / 1e6:.1f} ms, {change.get('png_bytes', 0) / 1024:.0f} KiB PNG)")
        print(f"workbench, change request to new picture served: {ms:.1f} ms{parts}  goal < {CHANGE_TO_PICTURE_GOAL_MS} ms "
              + goal(ms < CHANGE_TO_PICTURE_GOAL_MS, "workbench change to picture < 50 ms"))
    for cost, floor, limit, enforced in WORKBENCH_RATIOS:
        if cost in t and floor in t and t[floor] > 0:
            ratio = t[cost] / t[floor]
            text = f"{cost} / {floor} <= {limit:g}"
            verdict = goal(ratio <= limit, text) if enforced else ("ok" if ratio <= limit else "not met (not enforced yet)")
            print(f"workbench: {cost} {t[cost] / 1e6:.2f} ms / {floor} {t[floor] / 1e6:.2f} ms = {ratio:.2f}  "
                  f"goal <= {limit:g} {verdict}")
    keep_alive = rows.get("BM_WorkbenchKeepAlive64", {})
    if "unanswered" in keep_alive:
        print(f"workbench, 64 keep-alive clients: {keep_alive['unanswered']:.0f} of {keep_alive['requests']:.0f} "
              "requests unanswered  goal 0 " + goal(keep_alive["unanswered"] == 0, "every request of 64 keep-alive clients answered"))
    memory = rows.get("BM_WorkbenchMemory", {})
    if "peak_rss_bytes" in memory:
        peak = memory["peak_rss_bytes"]
        print(f"workbench server's memory: resident {memory['rss_bytes'] / 2**20:.1f} MiB, peak {peak / 2**20:.1f} MiB  "
              f"goal < {WORKBENCH_MEMORY_GOAL // 2**20} MiB " + goal(0 < peak < WORKBENCH_MEMORY_GOAL, "workbench peak < 64 MiB"))
    # The ONVIF endpoint beside the page's JSON request doing the same (no goal: a ratio to watch).
    for name, what, json_what in (("BM_OnvifGetImagingSettingsVsJsonValues", "GetImagingSettings round trip",
                                    "GET /api/values"),
                                   ("BM_OnvifSetImagingSettingsVsJsonLive", "SetImagingSettings to the ISP",
                                    "POST /api/live")):
        row = rows.get(name, {})
        if "ratio" in row:
            print(f"ONVIF {what}: {row['onvif_ms']:.2f} ms, {row['ratio']:.2f} x {json_what} ({row['json_ms']:.2f} ms)")
    if armhf_bytes is not None:
        print(f"stripped armhf libsensordll.so: {armhf_bytes} bytes ({armhf_bytes / 1024:.1f} KiB)  goal < 300 KiB "
              + goal(armhf_bytes < ARMHF_GOAL, "armhf stripped size < 300 KiB"))
    failed = errors(path)
    if workbench is not None:
        failed.update(errors(workbench))
    for name, message in failed.items():
        print(f"{name} stopped: {message}  " + goal(False, f"{name} runs without an error"))
    if missed:
        print("\nmissed: " + "; ".join(missed))
    return 1 if missed else 0


if __name__ == "__main__":
    args = sys.argv[1:]
    workbench = None
    if "--workbench" in args:
        at = args.index("--workbench")
        workbench = args[at + 1]
        del args[at:at + 2]
    sys.exit(main(args[0], int(args[1]) if len(args) > 1 and args[1] else None, workbench))
