#!/usr/bin/env bash
# The test command. Installs what is missing, then for each stage configures,
# builds and runs the tests:
#   lint     scripts/lint.sh: formatting (clang-format 14), clang-tidy, shellcheck,
#            the library built with clang -Wthread-safety -Werror
#   plain    host build, warnings as errors
#   lint-tree sensor-lint on the sample tree examples/device: every rule must pass
#   docs     the examples of README and docs/ run as written (scripts/check-docs.py)
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     ThreadSanitizer (the concurrency soak runs 60 s here)
#   boundary device build of the library linked against a stub platform that
#            defines only the listed platform operations, its imports and its
#            exports checked with nm; the same against the stand-in SDK
#            headers of tests/boundary/sdk-standin (scripts/boundary.sh)
#   fuzz     libFuzzer targets (clang, ASan + UBSan), 40 s each (9 targets: about as long as the 8 targets at 45 s before) (scripts/fuzz.sh)
#   package  each install component on its own: the library and host components
#            of the plain build, the library component alone of the device build
#            against the stub platform, consumers built against each through the
#            CMake package and pkg-config, the installed sensorctl run from a
#            moved prefix, the library's ABI against the stored one
#            (scripts/package.sh, scripts/abi.sh)
#   web      the settings workbench in headless Chromium: the plain build's
#            sensor-workbench on a free loopback port, driven through Selenium by
#            tools/workbench/webtest.py (Debian's /usr/bin/python3), screenshots in build/web;
#            axe-core pinned by tests/web/package-lock.json (npm ci);
#            then the server under attack (tests/web/workbench_attacks.py)
#   onvif    the workbench's ONVIF endpoint with the npm onvif client (node --test,
#            pinned by tests/onvif/package-lock.json) and onvif-util in a network
#            namespace of its own (scripts/onvif.sh; needs root for ip netns)
#   bench    scripts/bench.sh --quick: the benchmarks in short repetitions, failing
#            when a goal is missed
#   armhf    cross build for 32-bit ARM, whole suite under qemu-arm, then the
#            boundary checks of the armhf device build (scripts/boundary.sh --armhf)
#   fresh    (only when asked, never in the default run) the README's two commands
#            on a minimal Debian 12 made with debootstrap in build/fresh, as a
#            newcomer: the demo, then plain lint-tree docs; reports every missing
#            tool or package (scripts/fresh.sh; needs root, takes some minutes)
# Each stage prints its wall time when it ends; a table of all of them closes
# the run (also when a stage fails).
# Usage: scripts/test.sh [stage ...]   (default: all stages)
#        scripts/test.sh quick         the loop before a push: lint, plain, and the
#                                      stages of the areas the change touches
#                                      (scripts/changed-stages.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(lint plain lint-tree docs asan tsan boundary fuzz package web onvif bench armhf)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all_stages[@]}")
if [ "${stages[*]}" = "quick" ]; then
  list=$(scripts/changed-stages.sh)  # its failure ends the run
  mapfile -t stages <<<"$list"
  echo "=== quick: ${stages[*]} ==="
fi

jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

host_build() {  # name sanitizer
  local dir="build/$1"
  echo "=== $1 build ($dir) ==="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE="$2" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

lint_tree() {
  local dir=build/plain
  echo "=== lint-tree: sensor-lint on examples/device ==="
  [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target sensor-lint
  "$dir/tools/lint/sensor-lint" examples/device
}

docs_stage() {
  local dir=build/plain
  echo "=== docs: the examples of README and docs/ ==="
  [ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target sensorctl sensor-lint sensor-workbench
  /usr/bin/python3 scripts/check-docs.py "$dir"
}

web_stage() {
  local dir=build/plain
  echo "=== web: the workbench in headless Chromium ($dir, screenshots in build/web) ==="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target sensor-workbench
  # axe-core, pinned by tests/web/package-lock.json, loaded into the browser from node_modules.
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  /usr/bin/python3 tools/workbench/webtest.py --server "$dir/tools/workbench/sensor-workbench" --out build/web
  /usr/bin/python3 tests/web/workbench_attacks.py --server "$dir/tools/workbench/sensor-workbench"
}

armhf_build() {
  local dir=build/armhf
  echo "=== armhf cross build ($dir), tests under qemu-arm ==="
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake -DCMAKE_BUILD_TYPE=MinSizeRel \
    -DSENSOR_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
  arm-linux-gnueabihf-strip -o "$dir/libsensordll.stripped.so" "$dir/libsensordll.so"
  echo "stripped armhf libsensordll.so: $(stat -c %s "$dir/libsensordll.stripped.so") bytes"
  scripts/boundary.sh --armhf
}

# Wall time of each stage run so far, for the closing table.
stage_names=()
stage_seconds=()
run_started=$(date +%s)
current_stage=""
current_started=0

print_times() {  # status of the run
  local i total
  total=$(($(date +%s) - run_started))
  echo "=== stage times ==="
  for i in "${!stage_names[@]}"; do
    printf '  %-10s %5d s\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  if [ -n "$current_stage" ]; then
    printf '  %-10s %5d s  FAILED\n' "$current_stage" $(($(date +%s) - current_started))
  fi
  printf '  %-10s %5d s  (%d:%02d)\n' total "$total" $((total / 60)) $((total % 60))
}
on_exit() {
  local status=$?
  [ "$status" -ne 0 ] && print_times
  exit "$status"
}
trap on_exit EXIT

# The install is the run's first step: its failure closes the table as a stage's does.
current_stage=install
current_started=$run_started
scripts/install-deps.sh "${stages[@]}"
stage_names+=(install)
stage_seconds+=($(($(date +%s) - current_started)))
current_stage=""

for s in "${stages[@]}"; do
  current_stage=$s
  current_started=$(date +%s)
  case "$s" in
    lint) scripts/lint.sh ;;
    plain) host_build plain "" ;;
    lint-tree) lint_tree ;;
    docs) docs_stage ;;
    asan) host_build asan address ;;
    tsan) SENSOR_SOAK_SECONDS=60 host_build tsan thread ;;
    boundary) scripts/boundary.sh ;;
    fuzz) scripts/fuzz.sh 40 ;;
    package) scripts/package.sh ;;
    web) web_stage ;;
    onvif) scripts/onvif.sh ;;
    bench) scripts/bench.sh --quick ;;
    armhf) armhf_build ;;
    fresh) scripts/fresh.sh ;;
    *) echo "unknown stage: $s" >&2; exit 2 ;;
  esac
  stage_names+=("$s")
  stage_seconds+=($(($(date +%s) - current_started)))
  current_stage=""
  echo "=== $s: passed in ${stage_seconds[-1]} s ==="
done
print_times
echo "=== all stages passed: ${stages[*]} ==="
