#!/usr/bin/env bash
# Installs the Debian packages the build and the chosen stages of the test
# command need: only those that are missing, and without upgrading a package
# that is already installed (see pin_to_installed below).
# Usage: scripts/install-deps.sh [stage ...]   the build's packages and those of each stage
#        scripts/install-deps.sh               every stage but armhf
#        scripts/install-deps.sh --armhf       every stage, armhf included
set -euo pipefail

# What every stage builds with: the library, the host platform and the tools.
build_packages=(build-essential cmake pkg-config python3 libtinyxml-dev libgtest-dev libgmock-dev
  libedit-dev nlohmann-json3-dev libcpp-httplib-dev libmicrohttpd-dev libpng-dev)
# What each stage adds to them.
declare -A stage_packages=(
  [lint]="clang clang-format-14 clang-tidy-14 shellcheck"
  [fuzz]="clang libclang-rt-14-dev"
  [web]="chromium chromium-driver python3-selenium iproute2"
  [bench]="libbenchmark-dev"
  [package]="abigail-tools"
  [onvif]="nodejs onvif-tools iproute2"
  [armhf]="g++-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf libgtest-dev:armhf libgmock-dev:armhf pkgconf:armhf
    libedit-dev:armhf libpng-dev:armhf"
)
all_but_armhf=(lint plain lint-tree docs asan tsan boundary fuzz package web onvif bench)

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  stages=("${all_but_armhf[@]}")
elif [ "${stages[*]}" = "--armhf" ]; then
  stages=("${all_but_armhf[@]}" armhf)
fi

packages=("${build_packages[@]}")
for s in "${stages[@]}"; do
  # shellcheck disable=SC2206 # the table's fields are package names, split on spaces
  [ -n "${stage_packages[$s]:-}" ] && packages+=(${stage_packages[$s]})
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The ONVIF stage's npm client: the nodejs package of some sources brings npm
# with it, and Debian's npm package then conflicts; take it only when missing.
if printf '%s\n' "${stages[@]}" | grep -qx onvif && ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || printf '%s\n' "${missing[@]}" | grep -qx "$p" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

# A foreign-architecture package that is co-installed with the host's (libc6:armhf
# beside libc6) must have the host's version; apt would otherwise upgrade the
# host's package to the newest one. For each installed package that a simulated
# install would upgrade, ask for its armhf twin at the installed version when the
# archive still has it.
pin_to_installed() {
  local line name old pins=()
  while read -r line; do
    name=${line%% *}
    old=$(sed -n 's/^[^ ]* \[\([^]]*\)\].*/\1/p' <<<"$line")
    [ -n "$old" ] || continue
    case "$name" in *:armhf) continue ;; esac
    if apt-cache madison "${name%%:*}:armhf" 2>/dev/null | awk -F'|' '{gsub(/ /,"",$2); print $2}' | grep -qx "$old"; then
      pins+=("${name%%:*}:armhf=$old")
    fi
  done < <(apt-get -s install --no-upgrade "${missing[@]}" 2>/dev/null | sed -n 's/^Inst //p')
  [ ${#pins[@]} -eq 0 ] || missing+=("${pins[@]}")
}

echo "installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':armhf$' && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
fi
$SUDO apt-get update -qq || true
pin_to_installed
upgrades=$(apt-get -s install --no-upgrade "${missing[@]}" 2>/dev/null | sed -n 's/^Inst \([^ ]*\) \[\([^]]*\)\] (\([^ ]*\).*/\1 \2 -> \3/p')
if [ -n "$upgrades" ]; then
  echo "note: the new packages need newer versions of these installed ones (no older build is in the archive):"
  while read -r line; do echo "  $line"; done <<<"$upgrades"
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-upgrade "${missing[@]}"
