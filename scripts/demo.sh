#!/usr/bin/env bash
# The demo command: installs what the build needs (scripts/install-deps.sh --build)
# when missing, builds sensorctl, and runs it on a
# temporary working copy of the sample device (examples/device/) with the script
# examples/demo.sensorctl. Extra arguments go to sensorctl (for example --trace).
# Usage: scripts/demo.sh [sensorctl options]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build

dir=build/demo
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target sensorctl

# The script's results on standard output (the library's own lines only with
# -v, on standard error); a last line says whether every command ran.
status=0
"$dir/tools/sensorctl/sensorctl" "$@" < examples/demo.sensorctl || status=$?
if [ "$status" -eq 0 ]; then
  echo "demo: done: every command of examples/demo.sensorctl ran"
else
  echo "demo: failed (sensorctl exit status $status): see the lines marked error: above" >&2
fi
exit "$status"
