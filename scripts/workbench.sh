#!/usr/bin/env bash
# The settings workbench: installs what is missing, builds sensor-workbench (in
# build/workbench) and serves the imaging settings page of a working copy of the
# sample device (examples/device/) on 127.0.0.1:8080, or where --listen says.
# Ctrl-C stops it; the working copy is removed and the sample stays as it is.
# Arguments go to sensor-workbench, e.g. scripts/workbench.sh --listen 127.0.0.1:9000
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build

dir=build/workbench
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target sensor-workbench

exec "$dir/tools/workbench/sensor-workbench" "$@"
