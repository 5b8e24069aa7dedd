#!/usr/bin/env bash
# The test command: installs what is missing, then configures, builds and runs
# every test in a plain build, an ASan+UBSan build and a TSan build.
# Usage: scripts/test.sh [plain|asan|tsan ...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
builds=("$@")
[ ${#builds[@]} -eq 0 ] && builds=(plain asan tsan)

for b in "${builds[@]}"; do
  case "$b" in
    plain) sanitize="" ;;
    asan) sanitize="address" ;;
    tsan) sanitize="thread" ;;
    *) echo "unknown build: $b" >&2; exit 2 ;;
  esac
  dir="build/$b"
  echo "=== $b build ($dir) ==="
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
done
echo "=== all builds passed: ${builds[*]} ==="
