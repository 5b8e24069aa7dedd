#!/usr/bin/env bash
# A library's ABI against the ABI stored for its release (libabigail, Debian
# abigail-tools): libsensordll.so, or the ONVIF adapter's libsensordll_onvif.so.
# The stored ABI is tests/abi/NAME-VERSION.abi (NAME: libsensordll,
# libsensordll_onvif, from the library's file name); the newest one is
# compared with the built library:
#   - an incompatible change (a type's layout, a removed or changed function
#     or variable) fails, unless the library's SONAME has a new major version;
#   - a compatible change (an added function, say) is reported and accepted.
# Only the exported interface counts (the symbols of
# tests/boundary/library-exports.txt, or onvif-exports.txt) with every type it
# reaches: the controller's layout, with the platform objects it holds, included.
# Usage: scripts/abi.sh LIBRARY           compare LIBRARY (built with debug
#                                         information) with the stored ABI
#        scripts/abi.sh --store LIBRARY   store LIBRARY's ABI as that of the
#                                         project version (a new major version)
set -euo pipefail
cd "$(dirname "$0")/.."

store=false
if [ "${1:-}" = "--store" ]; then
  store=true
  shift
fi
[ $# -eq 1 ] || { echo "usage: scripts/abi.sh [--store] LIBRARY" >&2; exit 2; }
lib="$1"
[ -f "$lib" ] || { echo "abi: no library $lib" >&2; exit 2; }
for tool in abidw abidiff; do
  command -v "$tool" >/dev/null || { echo "abi: $tool not found (Debian package abigail-tools)" >&2; exit 1; }
done

soname_of() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }
soname=$(soname_of "$lib")
name=$(basename "$lib")
name=${name%%.so*}
case "$name" in
  libsensordll | libsensordll_onvif) ;;
  *) echo "abi: $lib is neither libsensordll.so nor libsensordll_onvif.so" >&2; exit 2 ;;
esac

if $store; then
  version=$(sed -n 's/^project(sensordll VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  [ -n "$version" ] || { echo "abi: no project version in CMakeLists.txt" >&2; exit 1; }
  out="tests/abi/$name-$version.abi"
  mkdir -p tests/abi
  # Translation units are named relative to the source tree, which may be anywhere.
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash --exported-interfaces-only "$lib" |
    sed "s|path='$(pwd)/|path='|" >"$out"
  echo "abi: stored the ABI of $lib ($soname) as $out"
  exit 0
fi

stored=$( (find tests/abi -name "$name-*.abi" 2>/dev/null || true) | sort -V | tail -n 1)
[ -n "$stored" ] || { echo "abi: no stored ABI in tests/abi (scripts/abi.sh --store LIBRARY)" >&2; exit 1; }
stored_soname=$(sed -n "s/.*<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$stored" | head -n 1)
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
# A library's suppressions (tests/abi/NAME.suppr) name private types abidiff
# reaches through a pointer (the ONVIF adapter's implementation).
suppressions=()
[ -f "tests/abi/$name.suppr" ] && suppressions=(--suppressions "tests/abi/$name.suppr")
abidiff --no-show-locs ${suppressions[@]+"${suppressions[@]}"} "$stored" "$lib" >"$report" 2>&1 || status=$?
if [ $((status & 3)) -ne 0 ]; then
  cat "$report" >&2
  echo "abi: abidiff could not compare $stored with $lib (status $status)" >&2
  exit 1
fi
# abidiff marks only removed symbols as incompatible; a changed function (a
# type it reaches laid out differently) breaks callers as well. So anything
# but additions is incompatible. (abidiff leaves out changes it knows to be
# harmless, such as a new enumerator.)
breaking=$(grep -E '^(Functions|Variables) changes summary|symbols? changes summary|SONAME changed' "$report" |
  grep -vE '^(Functions|Variables) changes summary: 0 Removed, 0 Changed( \([0-9]+ filtered out\))?, [0-9]+ Added' |
  grep -vE 'changes summary: 0 Removed, [0-9]+ Added' || true)
if [ -n "$breaking" ]; then
  cat "$report"
  if [ "$soname" = "$stored_soname" ]; then
    echo "abi: $lib breaks the ABI of $stored_soname ($stored), see above; an incompatible change needs a new major version" >&2
    exit 1
  fi
  echo "abi: incompatible with $stored ($stored_soname), accepted for the new SONAME $soname; store its ABI with scripts/abi.sh --store"
elif [ "$status" -ne 0 ]; then
  cat "$report"
  echo "abi: $lib keeps the ABI of $stored ($stored_soname), with the additions above"
else
  echo "abi: $lib has the ABI of $stored ($stored_soname), unchanged"
fi
