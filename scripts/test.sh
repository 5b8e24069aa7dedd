#!/usr/bin/env bash
# The test command. Installs what is missing, then for each stage configures,
# builds and runs the tests:
#   lint     scripts/lint.sh: formatting (clang-format 14), clang-tidy, shellcheck,
#            the library built with clang -Wthread-safety -Werror
#   plain    host build, warnings as errors
#   lint-tree sensor-lint on the sample tree examples/device: every rule must pass
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan     ThreadSanitizer (the concurrency soak runs 60 s here)
#   boundary device build of the library linked against a stub platform that
#            defines only the listed platform operations, and its imports
#            checked with nm (scripts/boundary.sh)
#   fuzz     libFuzzer targets (clang, ASan + UBSan), 40 s each (9 targets: about as long as the 8 targets at 45 s before) (scripts/fuzz.sh)
#   package  each install component on its own: the library and host components
#            of the plain build, the library component alone of the device build
#            against the stub platform, consumers built against each through the
#            CMake package and pkg-config, the installed sensorctl run from a
#            moved prefix (scripts/package.sh)
#   web      the settings workbench in headless Chromium: the plain build's
#            sensor-workbench on a free loopback port, driven through Selenium by
#            tools/workbench/webtest.py (Debian's /usr/bin/python3), screenshots in build/web
#   onvif    the workbench's ONVIF endpoint with the npm onvif client (node --test,
#            pinned by tests/onvif/package-lock.json) and onvif-util in a network
#            namespace of its own (scripts/onvif.sh; needs root for ip netns)
#   bench    scripts/bench.sh --quick: the benchmarks in short repetitions, failing
#            when a goal is missed
#   armhf    cross build for 32-bit ARM, whole suite under qemu-arm
# Usage: scripts/test.sh [stage ...]   (default: all stages)
set -euo pipefail
cd "$(dirname "$0")/.."

stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(lint plain lint-tree asan tsan boundary fuzz package web onvif bench armhf)

if printf '%s\n' "${stages[@]}" | grep -qx armhf; then
  scripts/install-deps.sh --armhf
else
  scripts/install-deps.sh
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

web_stage() {
  local dir=build/plain
  echo "=== web: the workbench in headless Chromium ($dir, screenshots in build/web) ==="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target sensor-workbench
  /usr/bin/python3 tools/workbench/webtest.py --server "$dir/tools/workbench/sensor-workbench" --out build/web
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
}

for s in "${stages[@]}"; do
  case "$s" in
    lint) scripts/lint.sh ;;
    plain) host_build plain "" ;;
    lint-tree) lint_tree ;;
    asan) host_build asan address ;;
    tsan) SENSOR_SOAK_SECONDS=60 host_build tsan thread ;;
    boundary) scripts/boundary.sh ;;
    fuzz) scripts/fuzz.sh 40 ;;
    package) scripts/package.sh ;;
    web) web_stage ;;
    onvif) scripts/onvif.sh ;;
    bench) scripts/bench.sh --quick ;;
    armhf) armhf_build ;;
    *) echo "unknown stage: $s" >&2; exit 2 ;;
  esac
done
echo "=== all stages passed: ${stages[*]} ==="
