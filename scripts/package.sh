#!/usr/bin/env bash
# The package stage of the test command: proves that each install component
# stands on its own and that the installed tools run wherever the tree is moved.
#   1. library + host: the host build (build/plain) installed with both
#      components; the versioned names, SONAMEs, run paths and pkg-config
#      versions checked; tests/consumer built through find_package(sensordll
#      COMPONENTS host) and through sensordll.pc + sensorplatform_host.pc, and
#      both programs run on a working copy of the installed sample device.
#   2. library alone: the device build of the library against the stub platform
#      (tests/boundary) installed with the library component only; each of its
#      headers compiled on its own from the install tree; the consumer built
#      from those headers alone through find_package(sensordll) and through
#      sensordll.pc, linked with the stub (not run: the device build uses the
#      camera's own paths); a request for the host component, or for version 2,
#      refused.
#      The same for a device build against the stand-in SDK headers of
#      tests/boundary/sdk-standin: no platform header installed, the consumer
#      built with the SDK's headers after the package's.
#   3. moved prefix: the install tree of 1 moved elsewhere, and its tools run
#      there: sensorctl (--version, then -e init -e "get 34" on the installed
#      sample) and sensor-lint (--version, then the installed sample passes).
#   4. the integration page's program (docs/integration.md) is tests/consumer/main.cpp, line for line.
#   5. the ABI of the installed library compared with the stored ABI of its
#      release (scripts/abi.sh, abidiff): an incompatible change fails unless
#      the SONAME's major version changes; additions are reported. The same
#      for the ONVIF adapter's libsensordll_onvif.so.
#   6. onvif alone: the onvif component installed into a prefix of its own
#      holds its library, SensorOnvif.h and its CMake targets, nothing else;
#      with the library (and host) component beside it, SensorOnvif.h
#      compiles alone and a program built through find_package(sensordll
#      COMPONENTS onvif) runs.
# Usage: scripts/package.sh   Environment: PACKAGE_BUILD_DIR (default build/package).
set -euo pipefail
cd "$(dirname "$0")/.."

out="$(pwd)/${PACKAGE_BUILD_DIR:-build/package}"
jobs=$(nproc 2>/dev/null || echo 2)
plain=build/plain

fail() {
  echo "package: $*" >&2
  exit 1
}

# Lines of the integration page between its markers, without the code fence.
page_program() {
  sed -n '/^<!-- begin tests\/consumer\/main.cpp -->$/,/^<!-- end tests\/consumer\/main.cpp -->$/p' docs/integration.md |
    sed '1,2d;$d' | sed '$d'
}

echo "=== package: docs/integration.md's program against tests/consumer/main.cpp ==="
if ! diff -u --label docs/integration.md --label tests/consumer/main.cpp <(page_program) tests/consumer/main.cpp; then
  fail "docs/integration.md's program differs from tests/consumer/main.cpp (copy the program into the page)"
fi

echo "=== package: host build ($plain), library and host components ==="
[ -f "$plain/CMakeCache.txt" ] || cmake -S . -B "$plain" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON >/dev/null
cmake --build "$plain" -j "$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$plain/CMakeCache.txt")
major=${version%%.*}
[ -n "$version" ] || fail "no project version in $plain/CMakeCache.txt"
rm -rf "$out"
mkdir -p "$out/tmp"
export TMPDIR="$out/tmp"
full="$out/install"
cmake --install "$plain" --prefix "$full" --component library >/dev/null
cmake --install "$plain" --prefix "$full" --component host >/dev/null

# The versioned file, its SONAME and the two links of a library.
check_library() {  # prefix name
  local lib="$1/lib/lib$2.so"
  { [ -f "$lib.$version" ] && [ ! -L "$lib.$version" ]; } || fail "missing $lib.$version"
  [ "$(readlink "$lib.$major")" = "lib$2.so.$version" ] || fail "$lib.$major is not a link to lib$2.so.$version"
  [ "$(readlink "$lib")" = "lib$2.so.$major" ] || fail "$lib is not a link to lib$2.so.$major"
  local soname
  soname=$(readelf -d "$lib.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$2.so.$major" ] || fail "SONAME of $lib.$version is '$soname', not lib$2.so.$major"
}
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
# Each installed header compiles on its own with only the install tree on the
# include path: nothing it includes was left out of the install.
check_headers() {  # prefix
  local dir="$1/include/sensordll" header
  for header in "$dir"/*.h; do
    printf '#include "%s"\n' "${header##*/}" | c++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$dir" -x c++ - ||
      fail "${header#"$1"/} does not compile from the headers installed with it"
  done
}
# The package files name no place outside their install tree (it can be moved).
check_relocatable() {  # prefix
  local named
  named=$(grep -l -F -e "$(pwd)" -e "$1" -r "$1/lib/cmake" "$1/lib/pkgconfig" || true)
  [ -z "$named" ] || fail "package files name absolute paths: $named"
}

check_library "$full" sensordll
check_library "$full" sensorplatform_host
check_relocatable "$full"
check_headers "$full"
# shellcheck disable=SC2016 # the run path holds a literal $ORIGIN
[ "$(runpath "$full/bin/sensorctl")" = '$ORIGIN/../lib' ] || fail "run path of bin/sensorctl: '$(runpath "$full/bin/sensorctl")'"
# shellcheck disable=SC2016 # the run path holds a literal $ORIGIN
[ "$(runpath "$full/bin/sensor-lint")" = '$ORIGIN/../lib' ] || fail "run path of bin/sensor-lint: '$(runpath "$full/bin/sensor-lint")'"
[ -f "$full/share/sensordll/device/hd1/moduleConfig/moduleConfig.xml" ] || fail "no sample device under share/sensordll"
for page in sensorctl sensor-lint sensor-workbench; do
  [ -f "$full/share/man/man1/$page.1" ] || fail "no manual page share/man/man1/$page.1"
done
for pc in sensordll sensorplatform_host; do
  pc_version=$(PKG_CONFIG_PATH="$full/lib/pkgconfig" pkg-config --modversion "$pc")
  [ "$pc_version" = "$version" ] || fail "$pc.pc says version '$pc_version', the project $version"
done
echo "package: lib{sensordll,sensorplatform_host}.so.$version, SONAMEs .so.$major, sensorctl run path \$ORIGIN/../lib"

echo "=== package: the installed library's ABI against the stored one (scripts/abi.sh) ==="
scripts/abi.sh "$full/lib/libsensordll.so.$version"

echo "=== package: the onvif component on its own ==="
onvif_alone="$out/onvif-only"
cmake --install "$plain" --prefix "$onvif_alone" --component onvif >/dev/null
check_library "$onvif_alone" sensordll_onvif
strays=$(cd "$onvif_alone" && find . ! -type d ! -path './lib/libsensordll_onvif.so*' \
  ! -path './include/sensordll/SensorOnvif.h' ! -path './lib/cmake/sensordll/sensordllOnvifTargets*.cmake' -print)
[ -z "$strays" ] || fail "the onvif component installed files of others: $strays"
echo "package: the onvif component alone: lib/libsensordll_onvif.so.$version, SensorOnvif.h, its CMake targets"
echo "=== package: the installed ONVIF adapter's ABI against the stored one (scripts/abi.sh) ==="
scripts/abi.sh "$onvif_alone/lib/libsensordll_onvif.so.$version"
cmake --install "$plain" --prefix "$onvif_alone" --component library >/dev/null
cmake --install "$plain" --prefix "$onvif_alone" --component host >/dev/null
check_relocatable "$onvif_alone"
check_headers "$onvif_alone"
mkdir -p "$out/onvif-consumer-src"
cat >"$out/onvif-consumer-src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(onvif_consumer LANGUAGES CXX)
find_package(sensordll 1 REQUIRED COMPONENTS onvif)
add_executable(onvif_consumer main.cpp)
target_compile_features(onvif_consumer PRIVATE cxx_std_17)
target_link_libraries(onvif_consumer PRIVATE sensordll::sensordll_onvif)
CMAKE
cat >"$out/onvif-consumer-src/main.cpp" <<'CPP'
#include <cstdio>

#include "SensorOnvif.h"

int main() {
    sensoronvif::OnvifSettings settings;
    settings.strModel = "onvif consumer";
    for (const std::string& scope : sensoronvif::onvifScopes(settings)) printf("%s\n", scope.c_str());
    printf("%s\n", sensoronvif::kOnvifImagingPath);
    return 0;
}
CPP
cmake -S "$out/onvif-consumer-src" -B "$out/onvif-consumer" -DCMAKE_PREFIX_PATH="$onvif_alone" >/dev/null
cmake --build "$out/onvif-consumer" -j "$jobs" >/dev/null
consumer_out=$(env -u LD_LIBRARY_PATH "$out/onvif-consumer/onvif_consumer") || fail "the onvif consumer failed"
grep -qx 'onvif://www.onvif.org/name/onvif%20consumer' <<<"$consumer_out" || fail "the onvif consumer printed: $consumer_out"
grep -qx '/onvif/imaging_service' <<<"$consumer_out" || fail "the onvif consumer printed: $consumer_out"
echo "package: SensorOnvif.h compiles alone; a program through find_package(sensordll COMPONENTS onvif) ran"

# A fresh working copy of the installed sample device, as a device root.
device_copy() {
  local root
  root=$(mktemp -d "$out/tmp/device.XXXXXX")
  cp -a "$full/share/sensordll/device/." "$root/"
  echo "$root"
}

echo "=== package: consumer against library + host (CMake package and pkg-config) ==="
PKG_CONFIG_PATH="$full/lib/pkgconfig" cmake -S tests/consumer -B "$out/consumer-host" \
  -DCMAKE_PREFIX_PATH="$full" -DCONSUMER_PLATFORM=host >/dev/null
cmake --build "$out/consumer-host" -j "$jobs"
for exe in consumer consumer_pc; do
  root=$(device_copy)
  (unset LD_LIBRARY_PATH; SENSOR_ROOT="$root" "$out/consumer-host/$exe") >"$out/$exe-host.log" 2>&1 ||
    { cat "$out/$exe-host.log"; fail "$exe (library + host) failed"; }
  grep '^consumer ' "$out/$exe-host.log"
  [ -s "$root/mnt/mtd/code/config_file/sensor0.cfg" ] || fail "$exe saved no scheme file"
done

echo "=== package: library component alone ==="
# The host build's library component alone still makes a whole CMake package and .pc file.
host_alone="$out/host-library-only"
cmake --install "$plain" --prefix "$host_alone" --component library >/dev/null
PKG_CONFIG_PATH="$host_alone/lib/pkgconfig" cmake -S tests/consumer -B "$out/consumer-host-alone" \
  -DCMAKE_PREFIX_PATH="$host_alone" -DCONSUMER_PLATFORM=/nonexistent/libplatform.so >"$out/host-alone.log" 2>&1 ||
  { cat "$out/host-alone.log"; fail "find_package(sensordll) or sensordll.pc of the host build's library component alone"; }
echo "package: find_package(sensordll) and sensordll.pc of the host build's library component alone"
# The camera's case: the device build's library component with a platform that is not the host's.
cmake -S tests/boundary -B "$out/stub" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out/stub" -j "$jobs"
stub="$out/stub/libsensorplatform_stub.so"
cmake -S . -B "$out/device" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE= \
  -DSENSOR_PLATFORM_LIBRARY="$stub" -DSENSOR_BUILD_TESTS=OFF -DSENSOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$out/device" -j "$jobs" --target sensordll
alone="$out/library-only"
cmake --install "$out/device" --prefix "$alone" --component library >/dev/null
check_library "$alone" sensordll
check_relocatable "$alone"
check_headers "$alone"
strays=$(cd "$alone" && find . \( -name '*sensorplatform_host*' -o -name 'HostControls.h' -o -path './bin*' \
  -o -path './share*' \) -print)
[ -z "$strays" ] || fail "the library component installed host files: $strays"
[ -z "$(runpath "$alone/lib/libsensordll.so.$version")" ] || fail "the device library has a run path"
PKG_CONFIG_PATH="$alone/lib/pkgconfig" cmake -S tests/consumer -B "$out/consumer-alone" \
  -DCMAKE_PREFIX_PATH="$alone" -DCONSUMER_PLATFORM="$stub" >/dev/null
cmake --build "$out/consumer-alone" -j "$jobs"
echo "package: each installed header compiles alone; consumer and consumer_pc built from the installed headers of the library component alone and linked with the stub platform"

# The camera's case with the camera SDK's own platform headers, here the
# stand-in SDK headers of tests/boundary: the library component installs no
# platform header, and the consumer takes them from the SDK after the package's.
standin="$(pwd)/tests/boundary/sdk-standin"
cmake -S tests/boundary -B "$out/stub-sdk" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB_PLATFORM_INCLUDE_DIR="$standin" >/dev/null
cmake --build "$out/stub-sdk" -j "$jobs"
stub_sdk="$out/stub-sdk/libsensorplatform_stub.so"
cmake -S . -B "$out/device-sdk" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_WERROR=ON -DSENSOR_SANITIZE= \
  -DSENSOR_PLATFORM_INCLUDE_DIR="$standin" -DSENSOR_PLATFORM_LIBRARY="$stub_sdk" -DSENSOR_BUILD_TESTS=OFF \
  -DSENSOR_BUILD_TOOLS=OFF >/dev/null
cmake --build "$out/device-sdk" -j "$jobs" --target sensordll
alone_sdk="$out/library-only-sdk"
cmake --install "$out/device-sdk" --prefix "$alone_sdk" --component library >/dev/null
check_library "$alone_sdk" sensordll
for header in "$standin"/*.h; do
  [ ! -e "$alone_sdk/include/sensordll/${header##*/}" ] || fail "a library built against SDK headers installed ${header##*/}"
done
PKG_CONFIG_PATH="$alone_sdk/lib/pkgconfig" cmake -S tests/consumer -B "$out/consumer-sdk" \
  -DCMAKE_PREFIX_PATH="$alone_sdk" -DCONSUMER_PLATFORM="$stub_sdk" -DCONSUMER_PLATFORM_INCLUDE_DIR="$standin" >/dev/null
cmake --build "$out/consumer-sdk" -j "$jobs"
echo "package: a library built against SDK headers installs none of them; the consumer built with the SDK's headers after the package's"

# Configurations of the consumer that must be refused, with the reason shown.
refused() {  # reason-pattern cmake-args...
  local pattern="$1" log="$out/refused.log"
  shift
  if PKG_CONFIG_PATH="$alone/lib/pkgconfig" cmake -S tests/consumer -B "$out/consumer-refused" \
    -DCMAKE_PREFIX_PATH="$alone" "$@" >"$log" 2>&1; then
    fail "the consumer configured with $* against the library component alone"
  fi
  grep -q "$pattern" "$log" || { cat "$log"; fail "refused without the reason '$pattern'"; }
  rm -rf "$out/consumer-refused"
}
refused "the host component of sensordll is not installed" -DCONSUMER_PLATFORM=host
refused "compatible with requested version" -DCONSUMER_PLATFORM="$stub" -DCONSUMER_SENSORDLL_VERSION=$((major + 1)).0
echo "package: find_package(sensordll COMPONENTS host) and find_package(sensordll $((major + 1)).0) refused"

echo "=== package: installed sensorctl from a moved prefix ==="
moved="$out/moved/opt/sensordll"
mkdir -p "$(dirname "$moved")"
mv "$full" "$moved"
tool="$moved/bin/sensorctl"
# Where the loader finds the project's libraries for the moved program.
loaded=$(env -u LD_LIBRARY_PATH ldd "$tool" | awk '$1 ~ /^libsensor/ { print $3 }' | xargs -r realpath -e)
{ [ "$(grep -c . <<<"$loaded")" -eq 2 ] && ! grep -qv "^$moved/lib/" <<<"$loaded"; } ||
  fail "sensorctl does not load its libraries from the moved prefix: $(env -u LD_LIBRARY_PATH ldd "$tool")"
versions=$(env -u LD_LIBRARY_PATH "$tool" --version)
[ "$(head -n 1 <<<"$versions")" = "sensorctl $version" ] || fail "sensorctl --version"
grep -qxF "libsensordll $version ($moved/lib/libsensordll.so.$version)" <<<"$versions" ||
  fail "sensorctl --version does not name the library of the moved prefix: $versions"
env -u LD_LIBRARY_PATH "$tool" --help | grep -qF "(default: $moved/share/sensordll/device)" ||
  fail "the moved sensorctl does not name the installed sample as its default"
env -u LD_LIBRARY_PATH "$tool" -e init -e "get 34" >"$out/sensorctl-moved.log" 2>&1 ||
  { cat "$out/sensorctl-moved.log"; fail "the moved sensorctl failed"; }
grep -q '^=> init -> true' "$out/sensorctl-moved.log" || fail "init in the moved sensorctl"
grep '^=> get 34 -> ' "$out/sensorctl-moved.log" || fail "get 34 in the moved sensorctl"
echo "package: $moved/bin/sensorctl ran on its installed sample"
lint="$moved/bin/sensor-lint"
[ "$(env -u LD_LIBRARY_PATH "$lint" --version)" = "sensor-lint $version" ] || fail "sensor-lint --version"
env -u LD_LIBRARY_PATH "$lint" "$moved/share/sensordll/device" >"$out/sensor-lint-moved.log" 2>&1 ||
  { cat "$out/sensor-lint-moved.log"; fail "the moved sensor-lint fails on its installed sample"; }
echo "package: $moved/bin/sensor-lint passes its installed sample"
