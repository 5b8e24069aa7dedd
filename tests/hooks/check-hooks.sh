#!/usr/bin/env bash
# The commit hooks of scripts/hooks on a throwaway repository: a commit of a
# badly formatted C++ file or of a script with a shellcheck finding is
# refused, the same files made right are committed, only the staged contents
# count, and a long subject warns without refusing. Run by the lint stage.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
repo=$(mktemp -d "${TMPDIR:-/tmp}/sensor-hooks.XXXXXX")
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q
git config user.email hooks@example.invalid
git config user.name hooks
git config core.hooksPath "$top/scripts/hooks"
cp "$top/.clang-format" .
mkdir -p scripts
git add .clang-format && git commit -q --no-verify -m base

failures=0
expect() {  # want(0|1) what -- commit arguments
  local want=$1 what=$2 got=0
  shift 2
  git commit -q "$@" >"$repo.out" 2>&1 || got=1
  if [ "$got" -ne "$want" ]; then
    echo "hooks: $what: commit $([ "$want" -eq 1 ] && echo made || echo refused), expected the opposite" >&2
    cat "$repo.out" >&2
    failures=$((failures + 1))
  fi
}

printf 'int  f( ){return 1;}\n' >a.cpp && git add a.cpp
expect 1 "badly formatted C++" -m "Add a"
printf 'int f() { return 1; }\n' >a.cpp && git add a.cpp
expect 0 "formatted C++" -m "Add a"
printf 'int f() { return 1; }\nint  g( ){return 2;}\n' >a.cpp && git add a.cpp
printf 'int f() { return 1; }\n' >a.cpp
expect 1 "badly formatted staged contents, good work tree" -m "Change a"
git reset -q a.cpp
# shellcheck disable=SC2016 # the script written is meant to hold $1 as it is
printf '#!/usr/bin/env bash\necho $1\n' >scripts/s.sh && git add scripts/s.sh
expect 1 "script with a shellcheck finding" -m "Add s"
# shellcheck disable=SC2016 # as above
printf '#!/usr/bin/env bash\necho "$1"\n' >scripts/s.sh && git add scripts/s.sh
expect 0 "clean script, long subject" -m "$(printf 'a%.0s' $(seq 80))"
grep -q "warning: the subject has 80 characters" "$repo.out" || {
  echo "hooks: no warning for an 80-character subject" >&2
  failures=$((failures + 1))
}
rm -f "$repo.out"
[ "$failures" -eq 0 ] && echo "hooks: the commit hooks refuse and accept as they should"
exit "$failures"
