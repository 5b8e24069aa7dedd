#!/usr/bin/env bash
# Compares what two builds of the library do: the library of BASE (a revision)
# and that of HEAD, each built with HEAD's tests, tools and platform. Every case
# of the test programs leaves a record (tests/compare/RecordCases.cpp: standard
# output with the captured texts, the host trace, the device files), and
# compare_inputs one per input of the style, merge and codec fuzz corpora and
# the sample device (tests/compare/compare_inputs.cpp). Each build runs twice:
# a record that differs between a build's own two runs (threads, clocks) is
# counted as unstable and left out; every other one must be the same byte for
# byte in both builds, but for the source line numbers of located lines
# ("line:N"), which any edit of a source file moves (the records that differ
# only there are counted).
# A record unstable that way is compared again without its host trace (the
# sensor thread's ISP calls interleave with the test's): when that rest is
# stable it must be the same in both builds too.
# Usage: [JOBS=n] scripts/compare-outputs.sh BASE
#        scripts/compare-outputs.sh --records   (compares the records of the last run again)
# Works in build/compare; exits 1 when a record differs.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:?usage: scripts/compare-outputs.sh BASE}
jobs=${JOBS:-4}
dir=build/compare
if [ "$base" != "--records" ]; then
rm -rf "$dir"
mkdir -p "$dir/old-src" "$dir/new-src"
git archive HEAD | tar -x -C "$dir/new-src"
git archive HEAD | tar -x -C "$dir/old-src"
rm -rf "$dir/old-src/sensor" "$dir/old-src/include"
git archive "$base" sensor include | tar -x -C "$dir/old-src"
# Only the test programs both libraries build: those of BASE.
for side in old new; do
  for test in "$dir/$side-src"/tests/test_*.cpp; do
    name=${test#"$dir/$side-src/"}
    git cat-file -e "$base:$name" 2>/dev/null || rm "$test"
  done
done

for side in old new; do
  cmake -S "$dir/$side-src" -B "$dir/$side" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSENSOR_COMPARE_RECORD=ON >/dev/null
  cmake --build "$dir/$side" -j "$jobs" >"$dir/$side-build.log" 2>&1 || { tail -20 "$dir/$side-build.log"; exit 2; }
done

for run in 1 2; do
  for side in old new; do
    out=$(pwd)/$dir/rec/$side-$run
    mkdir -p "$out/cases"
    while IFS= read -r program; do
      status=0
      (cd "$(dirname "$program")" && SENSOR_COMPARE_DIR="$out/cases" timeout 900 "$program" >/dev/null 2>&1) ||
        status=$?
      [ "$status" -eq 0 ] || echo "$side run $run: $(basename "$program") exited $status" >>"$dir/exits.txt"
    done < <(find "$(pwd)/$dir/$side/tests" -name 'test_*' -type f -perm -u+x | sort)
    "$dir/$side/tests/compare_inputs" "$out/inputs" "$dir/$side-src/fuzz/corpus" >/dev/null
  done
done
fi
if [ -f "$dir/exits.txt" ]; then cat "$dir/exits.txt"; fi
python3 - "$dir/rec" <<'PY'
import os, re, sys
rec = sys.argv[1]
def content(side, name, masked, traced=True):
    path = f"{rec}/{side}/{name}"
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    if not traced:
        data = re.sub(rb"\n== trace\n.*?\n== files", b"\n== files", data, count=1, flags=re.S)
    return re.sub(rb"line:[0-9]+", b"line:N", data) if masked else data
def records(root):
    out = set()
    for d, _, files in os.walk(root):
        out.update(os.path.relpath(os.path.join(d, f), root) for f in files)
    return out
names = records(f"{rec}/old-1") | records(f"{rec}/new-1")
def same(a, b, n, masked=True, traced=True):
    first = content(a, n, masked, traced)
    return first is not None and first == content(b, n, masked, traced)
unstable = sorted(n for n in names if not same("old-1", "old-2", n) or not same("new-1", "new-2", n))
stable = sorted(set(names) - set(unstable))
differing = [n for n in stable if not same("old-1", "new-1", n)]
moved = [n for n in stable if n not in differing and not same("old-1", "new-1", n, masked=False)]
for kind in ("cases", "inputs"):
    s = [n for n in stable if n.startswith(kind)]
    d = [n for n in differing if n.startswith(kind)]
    u = [n for n in unstable if n.startswith(kind)]
    m = [n for n in moved if n.startswith(kind)]
    print(f"{kind}: {len(s)} records compared, {len(d)} differ ({len(m)} of the others only in source line "
          f"numbers); {len(u)} unstable in a build's own runs, left out")
# The unstable ones again, without their traces.
untraced = [n for n in unstable if same("old-1", "old-2", n, traced=False) and same("new-1", "new-2", n, traced=False)]
untraced_differing = [n for n in untraced if not same("old-1", "new-1", n, traced=False)]
print(f"unstable records without their traces: {len(untraced)} of {len(unstable)} stable and compared, "
      f"{len(untraced_differing)} differ")
differing += untraced_differing
unstable = [n for n in unstable if n not in untraced]
for n in differing:
    print(f"DIFFERS: {n}")
for n in unstable:
    print(f"unstable even without its trace: {n}")
sys.exit(1 if differing else 0)
PY
