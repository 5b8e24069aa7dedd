#!/usr/bin/env bash
# Proves the library's edges with the camera on its device build, twice: once
# compiled against the project's platform declarations (platform/), once
# against the stand-in SDK headers of tests/boundary/sdk-standin, which declare
# the same operations over other private members and sizes (as a camera SDK's
# own headers may), so the library may rely on the operations only, never on
# the stand-ins' layouts. For each of the two:
#   1. builds the stub platform library (tests/boundary) from those headers; it
#      defines exactly the operations of tests/boundary/platform-operations.txt,
#      and that is checked;
#   2. configures the device build of the library against the stub (as a device
#      build links the camera's platform library), which links with
#      --no-undefined, so a missing operation fails the link;
#   3. lists the platform symbols the library imports (nm) and fails when one
#      is not in the list;
#   4. lists the symbols the library exports (nm) and fails when they differ
#      from tests/boundary/library-exports.txt, either way; the same for the
#      ONVIF adapter's libsensordll_onvif.so and tests/boundary/onvif-exports.txt.
# Then it checks that the two header sets really lay the controller out
# differently (sizeof(ISensorController) differs).
# With --armhf the same is done for 32-bit ARM (cmake/armhf-toolchain.cmake,
# the cross toolchain's nm); the armhf stage of scripts/test.sh runs it.
# Usage: scripts/boundary.sh [--armhf]
# Environment: BOUNDARY_BUILD_DIR (default build/boundary, or build/boundary-armhf).
set -euo pipefail
cd "$(dirname "$0")/.."

cross=()
nm="nm"
cxx="c++"
dir="${BOUNDARY_BUILD_DIR:-build/boundary}"
case "${1:-}" in
  "") ;;
  --armhf)
    cross=(-DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/armhf-toolchain.cmake")
    nm=arm-linux-gnueabihf-nm
    cxx=arm-linux-gnueabihf-g++
    dir="${BOUNDARY_BUILD_DIR:-build/boundary-armhf}"
    ;;
  *) echo "usage: scripts/boundary.sh [--armhf]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
list=tests/boundary/platform-operations.txt
export_list=tests/boundary/library-exports.txt
standin="$(pwd)/tests/boundary/sdk-standin"
allowed=$(grep -v -e '^#' -e '^$' "$list" | sort -u)
expected=$(grep -v -e '^#' -e '^$' "$export_list" | LC_ALL=C sort -u)
onvif_export_list=tests/boundary/onvif-exports.txt
onvif_expected=$(grep -v -e '^#' -e '^$' "$onvif_export_list" | LC_ALL=C sort -u)
# The lists' own shape: their comment lines on top, their symbol lines in
# LC_ALL=C order, so that a sorted list reads as its head comment says.
for list_file in "$export_list" "$onvif_export_list"; do
  misplaced=$(awk '/^[^#]/ { seen = 1 } seen && /^#/ { print FILENAME ":" NR ": " $0 }' "$list_file")
  if [ -n "$misplaced" ]; then
    echo "boundary: comment lines below the first symbol of $list_file (keep them on top):" >&2
    echo "$misplaced" >&2
    exit 1
  fi
  if ! unsorted=$(grep -v -e '^#' -e '^$' "$list_file" | LC_ALL=C sort -c 2>&1); then
    echo "boundary: the symbol lines of $list_file are not in LC_ALL=C sort order: ${unsorted#*: }" >&2
    exit 1
  fi
done

# Demangled names of the dynamic symbols of one kind (undefined or defined) of a library.
dynamic_symbols() {  # library nm-option
  "$nm" -DC "$2" "$1" | sed -E 's/^ *([0-9a-f]+ )?[A-Za-z] //'
}

# The stub, the device build against it and the checks, for one set of platform headers.
check_device_build() {  # name header-dir
  local name="$1" headers="$2"
  local build="$dir/$name"
  echo "=== boundary ($name): stub platform ($build/stub) from ${headers#"$(pwd)"/} ==="
  cmake -S tests/boundary -B "$build/stub" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB_PLATFORM_INCLUDE_DIR="$headers" \
    "${cross[@]}" >/dev/null
  cmake --build "$build/stub" -j "$jobs"
  local stub
  stub="$(pwd)/$build/stub/libsensorplatform_stub.so"

  echo "=== boundary ($name): device build of the library against the stub ($build/device) ==="
  cmake -S . -B "$build/device" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE= "${cross[@]}" \
    -DSENSOR_PLATFORM_INCLUDE_DIR="$headers" -DSENSOR_PLATFORM_LIBRARY="$stub" -DSENSOR_BUILD_TESTS=OFF \
    -DSENSOR_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$build/device" -j "$jobs" --target sensordll sensordll_onvif
  local lib="$build/device/libsensordll.so"

  # The names that belong to the platform: the classes and structs its headers
  # declare, its free functions (the list's names without a class) and the host
  # platform's own namespace.
  local classes functions platform_names
  classes=$(sed -n -E 's/^(typedef )?(class|struct|enum) ([A-Z_]+\(.*\) )?([A-Za-z_][A-Za-z_0-9]*).*/\4/p' "$headers"/*.h |
    sort -u | paste -sd '|')
  functions=$(grep -v '::' <<<"$allowed" | paste -sd '|')
  platform_names="^((vtable|typeinfo|typeinfo name|VTT|construction vtable) for )?(($classes)(<[^:]*>)?::|($functions)\(|host::)"
  platform_symbols() {  # library nm-option
    dynamic_symbols "$1" "$2" | grep -E "$platform_names" | sed -E 's/\[abi:cxx11\]//g; s/\(.*$//' | sort -u || true
  }

  local stub_defines imports extra
  stub_defines=$(platform_symbols "$stub" --defined-only)
  if [ "$stub_defines" != "$allowed" ]; then
    echo "boundary ($name): the stub platform does not define exactly the listed operations:" >&2
    diff <(printf '%s\n' "$allowed") <(printf '%s\n' "$stub_defines") | sed -n 's/^[<>]/  &/p' >&2
    exit 1
  fi

  imports=$(platform_symbols "$lib" --undefined-only)
  extra=$(comm -13 <(printf '%s\n' "$allowed") <(printf '%s\n' "$imports") | grep -v '^$' || true)
  if [ -n "$extra" ]; then
    echo "boundary ($name): $lib imports platform operations beyond the list:" >&2
    printf '%s\n' "$extra" | sed 's/^/  /' >&2
    exit 1
  fi
  echo "boundary ($name): $lib imports $(printf '%s\n' "$imports" | grep -c .) of the $(printf '%s\n' "$allowed" | grep -c .) listed platform operations, nothing else"

  check_exports "$name" "$lib" "$expected" "$export_list"
  check_exports "$name" "$build/device/onvif/libsensordll_onvif.so" "$onvif_expected" "$onvif_export_list"
}

# A library's exports against its list, with a 32-bit target's 64-bit integer read as the list spells it.
check_exports() {  # name library expected list-file
  local exports
  exports=$(dynamic_symbols "$2" --defined-only | sed -E 's/\blong long\b/long/g' | LC_ALL=C sort -u)
  if [ "$exports" != "$3" ]; then
    echo "boundary ($1): $2 does not export exactly the symbols of $4:" >&2
    LC_ALL=C comm -13 <(printf '%s\n' "$3") <(printf '%s\n' "$exports") | sed 's/^/  exported, not listed: /' >&2
    LC_ALL=C comm -23 <(printf '%s\n' "$3") <(printf '%s\n' "$exports") | sed 's/^/  listed, not exported: /' >&2
    exit 1
  fi
  echo "boundary ($1): $2 exports the $(printf '%s\n' "$3" | grep -c .) symbols of $4, nothing else"
}

# sizeof(ISensorController) with one set of platform headers, as the target's compiler lays it out.
controller_size() {  # header-dir
  local object="$dir/controller-size.o"
  printf '#include "ISensorController.h"\nextern const char kSize[sizeof(ISensorController)];\nconst char kSize[sizeof(ISensorController)] = {};\n' |
    "$cxx" -std=c++17 -c -x c++ -I include -I "$1" -o "$object" -
  local size
  size=$("$nm" -S "$object" | awk '$4 == "kSize" { print $2 }')
  [ -z "$size" ] || echo $((16#$size))
}

mkdir -p "$dir"
check_device_build platform "$(pwd)/platform"
check_device_build sdk-standin "$standin"
own_size=$(controller_size platform)
standin_size=$(controller_size "$standin")
if [ -z "$own_size" ] || [ "$own_size" = "$standin_size" ]; then
  echo "boundary: the stand-in SDK headers do not change the controller's layout (sizeof $own_size and $standin_size)" >&2
  exit 1
fi
echo "boundary: sizeof(ISensorController) is $own_size with platform/ and $standin_size with the stand-in SDK headers; both builds pass"
