#!/usr/bin/env bash
# sensor-lint signalled early, many times: counts the private roots left in
# TMPDIR. Each run gets SIGINT, SIGTERM, SIGHUP or SIGQUIT (in turn) 0-25 ms
# after it starts; every RUNS/10th run gets SIGKILL instead, whose root the
# next run must sweep. Exits 1 when any root is left at the end.
# Usage: scripts/lint-signal-stress.sh [RUNS] [SENSOR_LINT] [TREE]
set -euo pipefail
set -m  # job control: the runs are not made to ignore SIGINT and SIGQUIT
cd "$(dirname "$0")/.."
runs=${1:-400}
tool=${2:-build/plain/tools/lint/sensor-lint}
tree=${3:-examples/device}
work=$(mktemp -d "${TMPDIR:-/tmp}/lint-stress.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
signals=(INT TERM HUP QUIT)
killed=0
ended=0  # runs the signal ended (the others were done before it came)
for ((i = 0; i < runs; i++)); do
  signal=${signals[i % 4]}
  if ((i % 10 == 9)); then signal=KILL; fi
  "$tool" "$tree" >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$(printf '%02d' $((RANDOM % 26)))"
  kill -s "$signal" "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  if ((status > 128)); then ended=$((ended + 1)); fi
  [ "$signal" = KILL ] && killed=$((killed + 1))
done
# The dead runs' roots are swept by the next start.
"$tool" "$tree" >/dev/null 2>&1 || true
left=$(find "$work" -mindepth 1 -maxdepth 1 -name 'sensor-lint.*' | wc -l)
echo "sensor-lint signalled $runs times ($killed with SIGKILL), $ended ended by the signal: $left private roots left"
[ "$left" -eq 0 ]
