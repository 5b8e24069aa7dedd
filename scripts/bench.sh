#!/usr/bin/env bash
# Builds and runs the benchmarks, then prints a short table with each cost
# beside its floor. Usage: scripts/bench.sh [extra benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSENSOR_BUILD_BENCH=ON -DSENSOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target bench_sensor
out="$dir/bench.json"
# The library's own console lines go to standard output; keep them out of the table.
"$dir/bench/bench_sensor" --benchmark_out="$out" --benchmark_out_format=json "$@" >/dev/null
python3 scripts/bench_table.py "$out" | tee "$dir/bench.txt"
