#!/usr/bin/env bash
# The stages of the test command that a change needs before a push: lint and
# plain always, then the stages of the areas its files touch (table below).
# The change is what the work tree and the commits since scripts/change-base.sh
# hold. Prints one stage a line.
# Usage: scripts/changed-stages.sh
set -euo pipefail
cd "$(dirname "$0")/.."

base=$(scripts/change-base.sh)

changed() {
  [ -n "$base" ] && git diff --name-only "$base" HEAD
  git diff --name-only HEAD
  git ls-files --others --exclude-standard
}

# path pattern (extended regex)                     stages it adds
area_table='
^examples/device/|^tools/lint/|^tests/lint/         lint-tree
^tools/workbench/                                  web
^README\.md|^docs/|^tools/|^examples/|^scripts/check-docs\.py  docs
^onvif/|^tests/onvif/|^scripts/onvif\.sh|^tools/workbench/  onvif
^include/|^platform/[^/]*$|^tests/boundary/|^cmake/|^CMakeLists\.txt|^scripts/boundary\.sh  boundary
^include/|^cmake/|^CMakeLists\.txt|^tests/consumer/|^scripts/package\.sh|^tests/abi/  package
^bench/|^scripts/bench                             bench
'

files=$(changed | sort -u)
stages=(lint plain)
while read -r pattern adds; do
  [ -n "$pattern" ] || continue
  if printf '%s\n' "$files" | grep -Eq "$pattern"; then
    for stage in $adds; do
      printf '%s\n' "${stages[@]}" | grep -qx "$stage" || stages+=("$stage")
    done
  fi
done <<<"$area_table"
# Only the stages this test command knows (a table row may name one a branch adds).
known=$(sed -n 's/^all_stages=(\(.*\))$/\1/p' scripts/test.sh)
for stage in "${stages[@]}"; do
  if tr ' ' '\n' <<<"$known" | grep -qx "$stage"; then
    echo "$stage"
  fi
done
