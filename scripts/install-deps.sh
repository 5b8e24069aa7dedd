#!/usr/bin/env bash
# Installs the Debian packages the build and the chosen stages of the test
# command need: only those that are missing, and without upgrading a package
# that is already installed unless a new one needs it (see pin_twins below).
# apt's output goes to a log that is shown only when apt fails.
# Usage: scripts/install-deps.sh [stage ...]   the build's packages, the tests' and those of each stage
#        scripts/install-deps.sh               every stage but armhf
#        scripts/install-deps.sh --armhf       every stage, armhf included
#        scripts/install-deps.sh --build       only what the library and the tools build with
#                                              (scripts/demo.sh, scripts/workbench.sh)
set -euo pipefail

# What the library, the host platform and the tools build with.
build_packages=(build-essential cmake pkg-config libtinyxml-dev
  libedit-dev nlohmann-json3-dev libcpp-httplib-dev libmicrohttpd-dev libpng-dev libjpeg62-turbo-dev)
# What every stage of the test command adds: the test programs and the scripts.
test_packages=(libgtest-dev libgmock-dev python3)
# What each stage adds to them: every program the stage runs.
declare -A stage_packages=(
  [lint]="git clang clang-format-14 clang-tidy-14 shellcheck libbenchmark-dev"
  [fuzz]="clang libclang-rt-14-dev"
  [web]="chromium chromium-driver python3-selenium iproute2 nodejs"
  [bench]="libbenchmark-dev"
  [package]="abigail-tools"
  [onvif]="nodejs onvif-tools iproute2 python3 python3-lxml python3-zeep libjpeg-turbo-progs"
  [armhf]="g++-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf libgtest-dev:armhf libgmock-dev:armhf pkgconf:armhf
    libedit-dev:armhf libpng-dev:armhf"
  [fresh]="debootstrap git"
)
all_but_armhf=(lint plain lint-tree docs asan tsan boundary fuzz package web onvif bench)

stages=("$@")
packages=("${build_packages[@]}")
if [ ${#stages[@]} -eq 0 ]; then
  stages=("${all_but_armhf[@]}")
elif [ "${stages[*]}" = "--armhf" ]; then
  stages=("${all_but_armhf[@]}" armhf)
elif [ "${stages[*]}" = "--build" ]; then
  stages=()
fi
[ ${#stages[@]} -eq 0 ] || packages+=("${test_packages[@]}")
for s in ${stages[@]+"${stages[@]}"}; do
  # shellcheck disable=SC2206 # the table's fields are package names, split on spaces
  [ -n "${stage_packages[$s]:-}" ] && packages+=(${stage_packages[$s]})
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# The ONVIF stage's npm client and the web stage's axe-core: the nodejs package
# of some sources brings npm with it, and Debian's npm package then conflicts;
# take it only when missing.
if printf '%s\n' ${stages[@]+"${stages[@]}"} | grep -qxE 'onvif|web' && ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || printf '%s\n' ${missing[@]+"${missing[@]}"} | grep -qx "$p" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
    echo "install-deps: installing them needs root: run this as root, install sudo, or have an administrator run" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

echo "installing: ${missing[*]}"
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX")
quiet() {  # command ...: runs it with its output in the log; on failure shows the output and fails
  if ! "$@" >"$log" 2>&1; then
    sed '/^NOTE: This is only a simulation/,/^Reading state information/d' "$log" >&2
    echo "install-deps: failed: $* (output kept in $log)" >&2
    return 1
  fi
}
simulate() {  # package ...: apt's plan for installing them, its Inst lines in $plan
  plan=$(LC_ALL=C apt-get -s install --no-upgrade "$@" 2>&1) || {
    printf '%s\n' "$plan" >"$log"
    return 1
  }
  plan=$(sed -n 's/^Inst //p' <<<"$plan")
}

if printf '%s\n' "${missing[@]}" | grep -q ':armhf$' && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  quiet "${as_root[@]}" dpkg --add-architecture armhf
fi
# Old lists may still do: a failed update is said, with apt's reason, and the install tried.
if ! "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update >"$log" 2>&1; then
  grep -E '^(E|W|Err):' "$log" >&2 || tail -n 5 "$log" >&2
  echo "install-deps: warning: apt-get update failed; trying with the package lists there are" >&2
fi

if ! simulate "${missing[@]}"; then
  sed '/^NOTE: This is only a simulation/,/^Reading state information/d' "$log" >&2
  echo "install-deps: apt cannot install: ${missing[*]}" >&2
  exit 1
fi

# A foreign-architecture package that is co-installed with its host twin
# (libc6:armhf beside libc6) and declared Multi-Arch: same must have the twin's
# version; apt would otherwise upgrade the host's package to the newest one.
# For each such new armhf package, ask for the installed twin's version when
# the archive still has it. Twins that are not Multi-Arch: same (libc-bin,
# libc-dev-bin) are never installed beside the host's and are left alone.
# Prints the pins for the plan in $plan, one name=version a line.
host_arch=$(dpkg --print-architecture)
pin_twins() {
  local line name new old
  while read -r line; do
    [[ $line =~ ^([^ ]+):armhf\ \(([^ ]+) ]] || continue
    name=${BASH_REMATCH[1]}
    new=${BASH_REMATCH[2]}
    old=$(dpkg-query -W -f='${Version}' "$name:$host_arch" 2>/dev/null) || continue
    if [ -z "$old" ] || [ "$old" = "$new" ]; then continue; fi
    apt-cache show "$name:armhf=$old" 2>/dev/null | grep -qx 'Multi-Arch: same' || continue
    echo "$name:armhf=$old"
  done <<<"$plan"
}

chosen=("${missing[@]}")
pins=()
plain_plan=$plan
for _ in 1 2 3; do
  mapfile -t more < <(pin_twins)
  [ ${#more[@]} -gt 0 ] || break
  pins+=("${more[@]}")
  # A pinned name replaces the plain one of the request.
  chosen=()
  for p in "${missing[@]}"; do
    printf '%s\n' "${pins[@]}" | grep -q "^$p=" || chosen+=("$p")
  done
  chosen+=("${pins[@]}")
  if ! simulate "${chosen[@]}"; then
    echo "note: the armhf packages cannot keep the installed versions (${pins[*]}); apt says:"
    grep -E '^ |^E:' "$log" | sed 's/^ */  /'
    chosen=("${missing[@]}")
    pins=()
    plan=$plain_plan
    break
  fi
done
[ ${#pins[@]} -eq 0 ] || echo "note: armhf packages at the installed host versions: ${pins[*]}"
upgrades=$(sed -n 's/^\([^ ]*\) \[\([^]]*\)\] (\([^ ]*\).*/\1 \2 -> \3/p' <<<"$plan")
if [ -n "$upgrades" ]; then
  echo "note: the new packages need newer versions of these installed ones (apt upgrades them):"
  while read -r line; do echo "  $line"; done <<<"$upgrades"
fi
quiet "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-upgrade \
  "${chosen[@]}"
echo "installed: $(grep -c '^Setting up ' "$log" || true) packages set up"
rm -f "$log"
