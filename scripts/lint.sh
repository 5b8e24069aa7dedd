#!/usr/bin/env bash
# The lint stage: formatting, static analysis, shell scripts, checked locking.
#   1. every tracked C++ file formatted as .clang-format says (clang-format 14);
#   2. clang-tidy (.clang-tidy) over the library, the host platform, the
#      tools, the ONVIF adapter and the benchmarks: no finding;
#   3. shellcheck over scripts/*.sh, scripts/hooks/*, tests/install/*.sh and
#      tests/hooks/*.sh: no finding;
#   4. the library, the host platform and the benchmarks built with clang,
#      -Wthread-safety and warnings as errors (build/lint; its
#      compile_commands.json feeds step 2);
#   5. the subjects of the change's commits: a warning for one over 72 characters;
#   6. the commit hooks of scripts/hooks on a throwaway repository.
# Usage: scripts/lint.sh          check, non-zero status on any finding
#        scripts/lint.sh --fix    format every tracked C++ file in place, then stop
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
dir=build/lint
want_major=14

# The formatter's output changes between major versions: only 14 is accepted.
pick_tool() {  # name -> path of name-14, or of name when that is version 14
  local name=$1 cand ver
  for cand in "$name-$want_major" "$name"; do
    command -v "$cand" >/dev/null 2>&1 || continue
    ver=$("$cand" --version | sed -n 's/.*version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
    if [ "$ver" = "$want_major" ]; then
      command -v "$cand"
      return 0
    fi
    echo "lint: $cand is version ${ver:-unknown}, the project pins $name $want_major" >&2
  done
  echo "lint: $name $want_major not found (Debian package $name-$want_major; scripts/install-deps.sh installs it)" >&2
  return 1
}

# The other programs of the stage, each named with its Debian package when missing.
for tool in git:git shellcheck:shellcheck clang:clang clang++:clang; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || {
    echo "lint: ${tool%%:*} not found (Debian package ${tool#*:}; scripts/install-deps.sh lint installs it)" >&2
    exit 1
  }
done
clang_format=$(pick_tool clang-format)

cxx_files() { git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.cc'; }

if [ "${1:-}" = "--fix" ]; then
  echo "=== format: $clang_format over the tracked C++ files ==="
  cxx_files | xargs -0 -r "$clang_format" -i --style=file
  exit 0
fi
[ $# -eq 0 ] || { echo "usage: scripts/lint.sh [--fix]" >&2; exit 2; }

echo "=== lint: formatting ($clang_format) ==="
if ! cxx_files | xargs -0 -r "$clang_format" --dry-run --Werror --style=file; then
  echo "lint: files above are not formatted; scripts/format.sh formats the tree" >&2
  exit 1
fi

echo "=== lint: shellcheck scripts/*.sh, scripts/hooks/*, tests/install/*.sh and tests/hooks/*.sh ==="
shellcheck -x scripts/*.sh scripts/hooks/* tests/install/*.sh tests/hooks/*.sh

echo "=== lint: clang build with -Wthread-safety -Werror ($dir) ==="
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DSENSOR_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-Wthread-safety" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DSENSOR_BUILD_BENCH=ON -DSENSOR_BENCH_CHECK_ONLY=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target sensordll sensorplatform_host bench_sensor bench_workbench

echo "=== lint: clang-tidy (.clang-tidy) over sensor/, platform/host/, tools/, onvif/ and bench/ ==="
clang_tidy=$(pick_tool clang-tidy)
# The driver has no version of its own; it runs the pinned clang-tidy.
run_clang_tidy=$(command -v "run-clang-tidy-$want_major" || command -v run-clang-tidy) || {
  echo "lint: run-clang-tidy not found (Debian package clang-tidy-$want_major)" >&2
  exit 1
}
mapfile -t tidy_files < <(git ls-files -- 'sensor/*.cpp' 'platform/host/*.cpp' 'tools/*.cpp' 'onvif/*.cpp' 'bench/*.cpp' | sed "s|^|$PWD/|")
log="$dir/clang-tidy.log"
# run-clang-tidy prints every finding; its status does not count warnings, so
# the log is searched for them.
"$run_clang_tidy" -quiet -clang-tidy-binary "$clang_tidy" -p "$dir" -j "$jobs" "${tidy_files[@]}" >"$log" 2>&1 || {
  cat "$log"
  echo "lint: clang-tidy failed" >&2
  exit 1
}
if sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error): '; then
  echo "lint: clang-tidy findings above (full output: $log)" >&2
  exit 1
fi
echo "=== lint: commit subjects of this change ==="
# A subject is one short line, the detail goes in the body. Only the commits
# of the change are read, never the history; a long one is a warning.
base=$(scripts/change-base.sh)
if [ -n "$base" ]; then
  git log --format='%h %s' "$base..HEAD" | while read -r hash subject; do
    if [ ${#subject} -gt 72 ]; then
      echo "lint: warning: commit $hash has a ${#subject}-character subject (keep it to about 72): $subject" >&2
    fi
  done
fi
echo "=== lint: the commit hooks (tests/hooks/check-hooks.sh) ==="
tests/hooks/check-hooks.sh
echo "=== lint: passed ==="
