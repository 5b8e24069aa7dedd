#!/usr/bin/env bash
# Proves that libsensordll.so calls nothing of the platform beyond the listed
# operations (tests/boundary/platform-operations.txt):
#   1. builds the stub platform library (tests/boundary), which defines exactly
#      those operations, and checks that it does;
#   2. configures the device build of the library against the stub (as a device
#      build links the camera's platform library), which links with
#      --no-undefined, so a missing operation fails the link;
#   3. lists the platform symbols the library imports (nm) and fails when one
#      is not in the list.
# Usage: scripts/boundary.sh   Environment: BOUNDARY_BUILD_DIR (default build/boundary).
set -euo pipefail
cd "$(dirname "$0")/.."

dir="${BOUNDARY_BUILD_DIR:-build/boundary}"
jobs=$(nproc 2>/dev/null || echo 2)
list=tests/boundary/platform-operations.txt

echo "=== boundary: stub platform ($dir/stub) ==="
cmake -S tests/boundary -B "$dir/stub" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir/stub" -j "$jobs"
stub="$(pwd)/$dir/stub/libsensorplatform_stub.so"

echo "=== boundary: device build of the library against the stub ($dir/device) ==="
cmake -S . -B "$dir/device" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE= \
  -DSENSOR_PLATFORM_LIBRARY="$stub" -DSENSOR_BUILD_TESTS=OFF -DSENSOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir/device" -j "$jobs" --target sensordll
lib="$dir/device/libsensordll.so"

# The listed operations, and the names that belong to the platform: the classes
# and structs its headers declare, its free functions (the list's names without
# a class) and the host platform's own namespace.
allowed=$(grep -v -e '^#' -e '^$' "$list" | sort -u)
classes=$(sed -n -E 's/^(class|struct) ([A-Z_]+\([^)]*\) )?([A-Za-z_][A-Za-z_0-9]*).*/\3/p' platform/*.h | sort -u | paste -sd '|')
functions=$(grep -v '::' <<<"$allowed" | paste -sd '|')
platform_names="^((vtable|typeinfo|typeinfo name|VTT|construction vtable) for )?(($classes)(<[^:]*>)?::|($functions)\(|host::)"

# Qualified names of the platform symbols of one kind (undefined or defined) in a library.
platform_symbols() {  # library nm-option
  nm -DC "$2" "$1" | sed -E 's/^ *([0-9a-f]+ )?[A-Za-z] //' | grep -E "$platform_names" |
    sed -E 's/\[abi:cxx11\]//g; s/\(.*$//' | sort -u || true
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
