#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for a
# given time on a working copy of its seed corpus (fuzz/corpus/<target>, which
# is never changed). Prints the executions per target; fails when a target
# crashes or breaks one of its properties (the input is kept as an artifact).
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Environment: FUZZ_BUILD_DIR (default build/fuzz), FUZZ_JOBS (build jobs, default 2),
# FUZZ_MEMORY_BASE (a memory file system for the error logs, default /dev/shm).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [seconds] [target ...]" >&2; exit 2 ;;
esac

# libFuzzer comes with clang, its runtime with libclang-rt-14-dev: installed when missing.
scripts/install-deps.sh fuzz

dir="${FUZZ_BUILD_DIR:-build/fuzz}"
jobs="${FUZZ_JOBS:-2}"
echo "=== fuzz build ($dir, clang) ==="
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSENSOR_WERROR=ON -DSENSOR_BUILD_FUZZ=ON -DSENSOR_BUILD_TESTS=OFF -DSENSOR_BUILD_TOOLS=OFF -DSENSOR_SANITIZE= >/dev/null
cmake --build "$dir" -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/fuzz-run"
work=$(realpath "$dir/fuzz-run")
bin=$(realpath "$dir/fuzz")
repo=$(pwd)
# The targets run in a directory of this run and make their device roots there
# under short relative names (TMPDIR unset), with the error log and /tmp linked
# into a directory in memory under FUZZ_MEMORY_DIR (both written at every
# execution); libFuzzer leaves without running their clean-up, so both
# directories are removed here.
unset TMPDIR
export FUZZ_MEMORY_DIR
run_dir=$(mktemp -d "$work/tmp.XXXXXX")
memory_base="${FUZZ_MEMORY_BASE:-/dev/shm}"
if [ -d "$memory_base" ] && [ -w "$memory_base" ]; then
  FUZZ_MEMORY_DIR=$(mktemp -d "$(realpath "$memory_base")/sensorfuzz-run.XXXXXX")
else
  echo "fuzz: $memory_base is not writable, the error logs stay in the device roots"
  FUZZ_MEMORY_DIR="$run_dir"
fi
trap 'rm -rf "$run_dir" "$FUZZ_MEMORY_DIR"' EXIT
summary=()
failed=0
for t in "${targets[@]}"; do
  echo "=== fuzz $t: ${seconds} s ==="
  if [ ! -x "$dir/fuzz/$t" ]; then
    failed=1
    summary+=("$t: not built")
    continue
  fi
  mkdir -p "$work/corpus/$t" "$work/artifacts"
  log="$work/$t.log"
  # stdout (the library's console lines) is closed; libFuzzer reports on stderr.
  if (cd "$run_dir" && exec "$bin/$t" -max_total_time="$seconds" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$t-" "$work/corpus/$t" "$repo/fuzz/corpus/$t") >"$log" 2>&1; then
    runs=$(sed -n "s/^stat::number_of_executed_units: *//p" "$log" | tail -n 1)
    summary+=("$t: ${runs:-?} executions in ${seconds} s")
  else
    failed=1
    summary+=("$t: FAILED (see $log and $work/artifacts/)")
    tail -n 40 "$log"
  fi
done

echo "=== fuzz summary ==="
printf '%s\n' "${summary[@]}"
exit "$failed"
