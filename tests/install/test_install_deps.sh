#!/usr/bin/env bash
# scripts/install-deps.sh's decisions on a stale machine, from the recorded
# answers of stale-machine/ (fake-apt.sh stands in for apt-get, apt-cache,
# dpkg-query, dpkg, id and sudo): what it pins, what it lets apt upgrade, what
# it says, and that apt's reason reaches the user when something fails.
# Usage: tests/install/test_install_deps.sh   (ctest runs it as install_deps)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/test-install-deps.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A PATH of the fakes and only the plain tools the scripts use, so that no real
# apt, dpkg or sudo is reached.
bin=$work/bin
mkdir -p "$bin"
for tool in bash env sed grep awk mktemp rm cat tail head sort tr basename dirname date nproc; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
for tool in apt-get apt-cache dpkg-query dpkg id; do
  ln -s "$here/fake-apt.sh" "$bin/$tool"
done

u14re='2\.36-9\+deb12u14'  # as a pattern
u15re='2\.36-9\+deb12u15'
failures=0
# name | knobs (VAR=value ...) | command | status | patterns the output has (;; between)
#      | patterns it must not have | pattern of the calls that change the machine ('' for none)
cases=(
  "stale, old twins in the archive: Multi-Arch: same twins pinned, nothing upgraded
   | | install-deps.sh armhf | 0
   | ^installing: .*qemu-user;;armhf packages at the installed host versions: libc6:armhf=$u14re libc6-dev:armhf=$u14re;;^installed:
   | libc-bin:armhf=;;libc-dev-bin:armhf=;;need newer versions;;debconf;;Unpacking
   | ^apt-get install .*libc6:armhf=$u14re libc6-dev:armhf=$u14re"
  "stale, only the newest builds: apt's point-release upgrades said, then made
   | FAKE_ARCHIVE=latest | install-deps.sh armhf | 0
   | need newer versions of these installed ones;;^  libc6 $u14re -> $u15re;;^  libc-bin $u14re -> $u15re
   | armhf=;;Setting up
   | ^apt-get install g\+\+-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf [^=]*$"
  "pins refused: apt's reason shown, the upgrades made instead
   | FAKE_PINS=fail | install-deps.sh armhf | 0
   | cannot keep the installed versions;;libc6-dev:armhf : Depends: linux-libc-dev:armhf;;^  libc6 $u14re -> $u15re
   | armhf packages at the installed
   | ^apt-get install g\+\+-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf [^=]*$"
  "install fails: dpkg's reason shown, non-zero status
   | FAKE_INSTALL=fail | install-deps.sh armhf | 1
   | dpkg: error processing package qemu-user;;E: Sub-process /usr/bin/dpkg returned an error code;;install-deps: failed: .*apt-get
   | ^installed:
   | ^apt-get install"
  "a package the archive lacks: apt's reason, nothing installed
   | FAKE_MISSING=qemu-user | install-deps.sh armhf | 1
   | E: Unable to locate package qemu-user;;apt cannot install
   | ^installed:
   | "
  "no network for the lists: apt's reason as a warning, the install goes on
   | FAKE_UPDATE=fail | install-deps.sh armhf | 0
   | Temporary failure resolving;;warning: apt-get update failed;;^installed:
   | 
   | ^apt-get install"
  "a user without sudo: told that root is needed, and which packages
   | FAKE_UID=1000 | install-deps.sh armhf | 1
   | missing: g\+\+-arm-linux-gnueabihf qemu-user;;needs root: run this as root, install sudo
   | sudo: command not found;;^installing:
   | "
  "a user with sudo: apt run through it
   | FAKE_UID=1000 SUDO=1 | install-deps.sh armhf | 0
   | ^installed:
   | 
   | ^sudo env DEBIAN_FRONTEND=noninteractive apt-get"
  "the demo's list: what the build needs, nothing to install here
   | | install-deps.sh --build | 0
   | 
   | installing
   | "
  "the test command: an install failure is the table's failed step
   | FAKE_INSTALL=fail | test.sh armhf | 1
   | E: Sub-process /usr/bin/dpkg returned an error code;;^=== stage times ===;;^  install +[0-9]+ s  FAILED
   | armhf cross build
   | ^apt-get install"
)

trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }
for row in "${cases[@]}"; do
  IFS='|' read -r name knobs command status has hasnt calls <<<"$(tr '\n' ' ' <<<"$row")"
  name=$(trim "$name") command=$(trim "$command") status=$(trim "$status")
  has=$(trim "$has") hasnt=$(trim "$hasnt") calls=$(trim "$calls")
  state=$work/state
  rm -rf "$state" "$bin/sudo"
  mkdir -p "$state/tmp"
  : >"$state/calls"
  read -r -a env_knobs <<<"$knobs"
  read -r -a words <<<"$command"
  if printf '%s\n' "${env_knobs[@]}" | grep -qx SUDO=1; then ln -s "$here/fake-apt.sh" "$bin/sudo"; fi
  set +e
  out=$(env -i PATH="$bin" TMPDIR="$state/tmp" FAKE_ANSWERS="$here/stale-machine" FAKE_STATE="$state" \
    "${env_knobs[@]}" bash "$root/scripts/${words[0]}" "${words[@]:1}" 2>&1)
  got=$?
  set -e
  problems=()
  [ "$got" = "$status" ] || problems+=("status $got, expected $status")
  while read -r -d ';' pattern || [ -n "$pattern" ]; do
    [ -n "$pattern" ] || continue
    grep -Eq -- "$pattern" <<<"$out" || problems+=("no line matches /$pattern/")
  done <<<"${has//;;/;}"
  while read -r -d ';' pattern || [ -n "$pattern" ]; do
    [ -n "$pattern" ] || continue
    if grep -Eq -- "$pattern" <<<"$out"; then problems+=("a line matches /$pattern/"); fi
  done <<<"${hasnt//;;/;}"
  if [ -n "$calls" ]; then
    grep -Eq -- "$calls" "$state/calls" || problems+=("no call matches /$calls/: $(cat "$state/calls")")
  elif grep -q 'apt-get install' "$state/calls"; then
    problems+=("installed: $(cat "$state/calls")")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $name"
  else
    failures=$((failures + 1))
    echo "FAIL $name"
    printf '  %s\n' "${problems[@]}"
    printf '%s\n' "$out" | sed 's/^/  | /'
  fi
done
echo "$((${#cases[@]} - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
