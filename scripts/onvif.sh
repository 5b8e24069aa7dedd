#!/usr/bin/env bash
# The workbench's ONVIF endpoint checked with two public clients:
#   1. the npm `onvif` client (pinned by tests/onvif/package-lock.json, npm ci)
#      under node --test: tests/onvif/onvif.test.js, on a free loopback port;
#   2. every answer and fault of every operation validated offline against the
#      ONVIF schemas (tests/onvif/schema_check.py, lxml), and the Imaging test
#      cases run with a strict client, zeep built from the WSDLs
#      (tests/onvif/imaging_cases.py); the schemas are tests/onvif/schemas
#      (or $ONVIF_SCHEMAS);
#   3. onvif-util (Debian's onvif-tools), which finds the device by WS-Discovery,
#      inside a network namespace made here with only its loopback (needs root):
#      get imaging, get imaging options, set brightness (applied and saved),
#      a wrong password refused; before it, the WS-Discovery checks of
#      tests/onvif/discovery.py in the same namespace.
# Usage: scripts/onvif.sh   (the plain build's sensor-workbench, built if needed)
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in node:nodejs npm:npm onvif-util:onvif-tools ip:iproute2 python3:python3; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || {
    echo "onvif: ${tool%%:*} not found (Debian package ${tool#*:}; scripts/install-deps.sh onvif installs it)" >&2
    exit 1
  }
done
dir=build/plain
echo "=== onvif: the workbench's ONVIF endpoint ($dir) ==="
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" --target sensor-workbench
workbench=$(realpath "$dir/tools/workbench/sensor-workbench")

echo "=== onvif: npm onvif client (node --test) ==="
(cd tests/onvif && npm ci --no-audit --no-fund --loglevel=error && SENSOR_WORKBENCH="$workbench" node --test)

# Debian's python3 with its python3-lxml and python3-zeep, whatever python3 is first on PATH.
python=${SENSOR_PYTHON:-/usr/bin/python3}
echo "=== onvif: every answer and fault validated against the ONVIF schemas ==="
SENSOR_WORKBENCH="$workbench" "$python" tests/onvif/schema_check.py
echo "=== onvif: the Imaging test cases with a strict client (zeep) ==="
SENSOR_WORKBENCH="$workbench" "$python" tests/onvif/imaging_cases.py

echo "=== onvif: onvif-util in a network namespace with only its loopback ==="
work=$(mktemp -d "${TMPDIR:-/tmp}/sensor-onvif.XXXXXX")
ns="sensor-onvif-$$"
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
if ! ip netns add "$ns"; then
  echo "onvif: cannot make a network namespace (ip netns needs root)" >&2
  exit 1
fi
in_ns() { ip netns exec "$ns" "$@"; }
# Multicast on the loopback alone: the probe to 239.255.255.250 goes out on lo.
in_ns ip link set lo up
in_ns ip link set lo multicast on
in_ns ip route add 224.0.0.0/4 dev lo
# WS-Discovery on the wire: Hello and Bye, Types and Scopes, the subnet and
# rate bounds (tests/onvif/discovery.py), probing also from an address of
# another subnet, removed again before onvif-util's turn.
echo "=== onvif: WS-Discovery in the namespace (tests/onvif/discovery.py) ==="
in_ns ip addr add 10.77.0.1/24 dev lo
in_ns python3 tests/onvif/discovery.py "$workbench" 10.77.0.1
in_ns ip addr del 10.77.0.1/24 dev lo
printf 'onvif util\n' >"$work/password"
# ip netns exec runs the program itself, so $! is the workbench's own pid.
ip netns exec "$ns" "$workbench" --listen 127.0.0.1:8080 --onvif-user admin --onvif-password-file "$work/password" \
  --onvif-discovery >"$work/workbench.log" 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  grep -q '^sensor-workbench: serving' "$work/workbench.log" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^sensor-workbench: serving' "$work/workbench.log"; then
  cat "$work/workbench.log"
  echo "onvif: the workbench did not start in the namespace" >&2
  exit 1
fi
tree=$(sed -n 's/^sensor-workbench: serving .*(device tree \(.*\)); Ctrl-C stops$/\1/p' "$work/workbench.log")
# The page's API takes the run's token, printed in the address.
token=$(sed -n 's/^sensor-workbench: serving [^ ]*#token=\([0-9a-f]*\) .*/\1/p' "$work/workbench.log")

util() {  # password, commands (one a line)
  # onvif-util's exit status says nothing of the commands; the output is checked.
  printf '%s\nquit\n' "$2" | timeout 60 ip netns exec "$ns" onvif-util -u admin -p "$1" 127.0.0.1 2>&1 || true
}
expect() {  # name, output, pattern
  if ! grep -qE "$3" <<<"$2"; then
    printf '%s\n' "$2"
    echo "onvif-util: $1: expected /$3/" >&2
    exit 1
  fi
  echo "onvif-util: $1: ok"
}

out=$(util 'onvif util' 'get imaging')
expect "found by WS-Discovery" "$out" 'found host: 127\.0\.0\.1'
expect "named by its scopes" "$out" 'name: +sensor-workbench'
expect "get imaging" "$out" 'Brightness: 50'
out=$(util 'onvif util' 'get imaging options')
expect "get imaging options" "$out" 'Max Brightness: 100'
out=$(util 'onvif util' $'set brightness 64\nget imaging')
expect "set brightness" "$out" 'Brightness was set to 64'
expect "brightness applied" "$out" 'Brightness: 64'
scheme=$(in_ns python3 -c 'import json, sys, urllib.request
request = urllib.request.Request("http://127.0.0.1:8080/api/scheme", headers={"X-Workbench-Token": sys.argv[1]})
print(json.load(urllib.request.urlopen(request))["current"])' "$token")
saved=$(python3 - "$tree/mnt/mtd/code/config_file/sensor$scheme.cfg" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
print(dict(struct.iter_unpack("<Ii", data[: len(data) // 8 * 8])).get(34))
PY
)
expect "brightness saved in scheme $scheme" "$saved" '^64$'
out=$(util 'guess' 'get imaging')
expect "wrong password refused" "$out" 'ter:NotAuthorized'
if grep -q 'Brightness:' <<<"$out"; then
  echo "onvif-util: a wrong password read the settings" >&2
  exit 1
fi
echo "=== onvif: passed ==="
