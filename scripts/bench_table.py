#!/usr/bin/env python3
"""Prints the benchmark results as a table, each cost beside its floor with the ratio."""
import json
import sys

PAIRS = [
    ("BM_SetParameter", "BM_BareIspCall", 3.0),
    ("BM_SetParametersTextInForce", "BM_ParseSchemeText", None),
    ("BM_SetParametersTextForced", "BM_ParseSchemeText", None),
    ("BM_SwitchEveryKeyDiffers", "BM_SwitchOneKeyDiffers", None),
    ("BM_GetUIStyleFile", "BM_ParsePrintStyle", 3.0),
]
UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def main(path):
    data = json.load(open(path))
    rows = {b["name"]: b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}
    ns = {n: b["real_time"] * UNIT[b.get("time_unit", "ns")] for n, b in rows.items()}
    print(f"{'benchmark':44} {'time':>14}  extra")
    for name, b in rows.items():
        extra = ", ".join(f"{k}={v:.0f}" for k, v in b.items()
                          if k in ("isp_sets_per_switch", "heap_bytes", "keys", "style_bytes"))
        print(f"{name:44} {ns[name]:12.0f}ns  {extra}")
    print()
    print(f"{'cost':30} {'floor':24} {'ratio':>8}  goal")
    for cost, floor, goal in PAIRS:
        if cost in ns and floor in ns and ns[floor] > 0:
            ratio = ns[cost] / ns[floor]
            verdict = "" if goal is None else ("<= %.0f ok" % goal if ratio <= goal else "> %.0f MISSED" % goal)
            print(f"{cost:30} {floor:24} {ratio:8.2f}  {verdict}")
    if "BM_InitUinit" in ns:
        ms = ns["BM_InitUinit"] / 1e6
        print(f"init+uinit (wait scale 0): {ms:.2f} ms  goal < 100 ms {'ok' if ms < 100 else 'MISSED'}")
    heap = rows.get("BM_HeapOfStartedController", {}).get("heap_bytes")
    if heap is not None:
        print(f"heap of a started controller: {heap:.0f} bytes  goal < 262144 {'ok' if heap < 262144 else 'MISSED'}")


if __name__ == "__main__":
    main(sys.argv[1])
