#!/usr/bin/env bash
# Proves the library's edges with the camera on its device build:
#   1. builds the stub platform library (tests/boundary), which defines exactly
#      the operations of tests/boundary/platform-operations.txt, and checks that
#      it does;
#   2. configures the device build of the library against the stub (as a device
#      build links the camera's platform library), which links with
#      --no-undefined, so a missing operation fails the link;
#   3. lists the platform symbols the library imports (nm) and fails when one
#      is not in the list;
#   4. lists the symbols the library exports (nm) and fails when they differ
#      from tests/boundary/library-exports.txt, either way.
# With --armhf the same is done for 32-bit ARM (cmake/armhf-toolchain.cmake,
# the cross toolchain's nm); the armhf stage of scripts/test.sh runs it.
# Usage: scripts/boundary.sh [--armhf]
# Environment: BOUNDARY_BUILD_DIR (default build/boundary, or build/boundary-armhf).
set -euo pipefail
cd "$(dirname "$0")/.."

cross=()
nm="nm"
dir="${BOUNDARY_BUILD_DIR:-build/boundary}"
case "${1:-}" in
  "") ;;
  --armhf)
    cross=(-DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/armhf-toolchain.cmake")
    nm=arm-linux-gnueabihf-nm
    dir="${BOUNDARY_BUILD_DIR:-build/boundary-armhf}"
    ;;
  *) echo "usage: scripts/boundary.sh [--armhf]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
list=tests/boundary/platform-operations.txt
export_list=tests/boundary/library-exports.txt

echo "=== boundary: stub platform ($dir/stub) ==="
cmake -S tests/boundary -B "$dir/stub" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cross[@]}" >/dev/null
cmake --build "$dir/stub" -j "$jobs"
stub="$(pwd)/$dir/stub/libsensorplatform_stub.so"

echo "=== boundary: device build of the library against the stub ($dir/device) ==="
cmake -S . -B "$dir/device" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE= "${cross[@]}" \
  -DSENSOR_PLATFORM_LIBRARY="$stub" -DSENSOR_BUILD_TESTS=OFF -DSENSOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir/device" -j "$jobs" --target sensordll
lib="$dir/device/libsensordll.so"

# The listed operations, and the names that belong to the platform: the classes
# and structs its headers declare, its free functions (the list's names without
# a class) and the host platform's own namespace.
allowed=$(grep -v -e '^#' -e '^$' "$list" | sort -u)
classes=$(sed -n -E 's/^(class|struct) ([A-Z_]+\(.*\) )?([A-Za-z_][A-Za-z_0-9]*).*/\3/p' platform/*.h | sort -u | paste -sd '|')
functions=$(grep -v '::' <<<"$allowed" | paste -sd '|')
platform_names="^((vtable|typeinfo|typeinfo name|VTT|construction vtable) for )?(($classes)(<[^:]*>)?::|($functions)\(|host::)"

# Demangled names of the dynamic symbols of one kind (undefined or defined) of a library.
dynamic_symbols() {  # library nm-option
  "$nm" -DC "$2" "$1" | sed -E 's/^ *([0-9a-f]+ )?[A-Za-z] //'
}

# Qualified names of the platform symbols of one kind in a library.
platform_symbols() {  # library nm-option
  dynamic_symbols "$1" "$2" | grep -E "$platform_names" | sed -E 's/\[abi:cxx11\]//g; s/\(.*$//' | sort -u || true
}

stub_defines=$(platform_symbols "$stub" --defined-only)
if [ "$stub_defines" != "$allowed" ]; then
  echo "boundary: the stub platform does not define exactly the listed operations:" >&2
  diff <(printf '%s\n' "$allowed") <(printf '%s\n' "$stub_defines") | sed -n 's/^[<>]/  &/p' >&2
  exit 1
fi

imports=$(platform_symbols "$lib" --undefined-only)
extra=$(comm -13 <(printf '%s\n' "$allowed") <(printf '%s\n' "$imports") | grep -v '^$' || true)
if [ -n "$extra" ]; then
  echo "boundary: $lib imports platform operations beyond the list:" >&2
  printf '%s\n' "$extra" | sed 's/^/  /' >&2
  exit 1
fi
echo "boundary: $lib imports $(printf '%s\n' "$imports" | grep -c .) of the $(printf '%s\n' "$allowed" | grep -c .) listed platform operations, nothing else"

# The exports, with a 32-bit target's 64-bit integer read as the list spells it.
expected=$(grep -v -e '^#' -e '^$' "$export_list" | LC_ALL=C sort -u)
exports=$(dynamic_symbols "$lib" --defined-only | sed -E 's/\blong long\b/long/g' | LC_ALL=C sort -u)
if [ "$exports" != "$expected" ]; then
  echo "boundary: $lib does not export exactly the symbols of $export_list:" >&2
  LC_ALL=C comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$exports") | sed 's/^/  exported, not listed: /' >&2
  LC_ALL=C comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$exports") | sed 's/^/  listed, not exported: /' >&2
  exit 1
fi
echo "boundary: $lib exports the $(printf '%s\n' "$expected" | grep -c .) symbols of $export_list, nothing else"
