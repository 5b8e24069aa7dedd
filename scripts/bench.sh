#!/usr/bin/env bash
# Builds and runs the benchmarks (Release), then prints a short table with each
# cost beside its floor, the goals, and the stripped size of the armhf library
# when the cross compiler is installed (scripts/install-deps.sh --armhf).
# Usage: [JOBS=n] scripts/bench.sh [--quick | benchmark flags]
#   default: 3 repetitions of each benchmark, medians
#   --quick: 3 short repetitions (0.05 s each), the test command's bench stage
# Writes build/bench/bench.json, build/bench/bench_workbench.json and build/bench/bench.txt; exits 0 when every
# goal holds, 1 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
dir=build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSENSOR_WERROR=ON -DSENSOR_BUILD_BENCH=ON -DSENSOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target bench_sensor bench_workbench

armhf_size=""
if command -v arm-linux-gnueabihf-g++ >/dev/null && command -v arm-linux-gnueabihf-strip >/dev/null; then
  cross=build/armhf-size
  cmake -S . -B "$cross" -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DSENSOR_BUILD_TESTS=OFF -DSENSOR_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$cross" -j "$jobs" --target sensordll
  arm-linux-gnueabihf-strip -o "$cross/libsensordll.stripped.so" "$cross/libsensordll.so"
  armhf_size=$(stat -c %s "$cross/libsensordll.stripped.so")
fi

out="$dir/bench.json"
flags=("$@")
if [ "${1:-}" = "--quick" ]; then
  flags=(--benchmark_repetitions=3 --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true)
elif [ ${#flags[@]} -eq 0 ]; then
  flags=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
fi
# The library's own console lines go to standard output; keep them out of the table.
# The display is JSON too, on that discarded output: the console display's
# context block warns on standard error that Debian's Google Benchmark library
# "was built as DEBUG" (its package is compiled without NDEBUG). That concerns
# the library's own bookkeeping, not the timed loops, which are compiled here
# in Release; the table states both build types from the JSON context. Errors
# of a benchmark stay in the JSON and fail the table.
"$dir/bench/bench_sensor" --benchmark_out="$out" --benchmark_out_format=json --benchmark_format=json "${flags[@]}" \
  >/dev/null
# The workbench over HTTP on loopback (its own flags: these benchmarks take
# milliseconds, and their goals are ratios of one to another, so their
# repetitions are interleaved: a cost and its floor see the same machine).
workbench_out="$dir/bench_workbench.json"
"$dir/bench/bench_workbench" --benchmark_out="$workbench_out" --benchmark_out_format=json --benchmark_format=json \
  --benchmark_repetitions=9 --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true >/dev/null
# With pipefail a missed goal (the table's exit status) is the script's.
python3 scripts/bench_table.py "$out" ${armhf_size:+"$armhf_size"} --workbench "$workbench_out" | tee "$dir/bench.txt"
