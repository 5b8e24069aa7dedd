#!/usr/bin/env bash
# Stands in for apt-get, apt-cache, dpkg-query, dpkg, id and sudo (by the name
# it is called by), answering from recorded answers of a machine
# (FAKE_ANSWERS, a folder like stale-machine/) and writing each call that would
# change the machine to $FAKE_STATE/calls. Knobs of the answers:
#   FAKE_ARCHIVE=latest  the archive holds only the newest builds (no u14 twins)
#   FAKE_PINS=fail       any pinned armhf version is refused (unmet dependencies)
#   FAKE_UPDATE=fail     apt-get update cannot reach the mirror
#   FAKE_INSTALL=fail    a package's post-installation script fails
#   FAKE_MISSING=NAME    the archive has no NAME
#   FAKE_UID=N           the user id (default 0)
set -euo pipefail
answers=${FAKE_ANSWERS:?}
state=${FAKE_STATE:?}
u14=2.36-9+deb12u14

stanzas() {  # the armhf stanzas of packages.txt the archive holds
  if [ "${FAKE_ARCHIVE:-}" = latest ]; then
    awk -v RS= -v ORS='\n\n' -v old="$u14" 'index($0, "Version: " old "\n") == 0' "$answers/packages.txt"
  else
    cat "$answers/packages.txt"
  fi
}

installed_line() {  # name[:arch] -> the installed.txt lines, or a made-up one for other host packages
  local name=${1%%:*} arch=amd64
  [[ $1 == *:* ]] && arch=${1#*:}
  [ "$arch" = amd64 ] || return 1
  grep "^$name:amd64 " "$answers/installed.txt" && return 0
  grep -qx "$name" "$answers/absent.txt" && return 1
  echo "$name:amd64 1.0-1 no"
}

apt_get() {
  local simulate=0 a args=()
  for a in "$@"; do
    case "$a" in
      -s) simulate=1 ;;
      -o|-y|-q|-qq|--no-upgrade|install) ;;
      DPkg::*) ;;
      *) args+=("$a") ;;
    esac
  done
  if [ "${args[0]:-}" = update ]; then
    if [ "${FAKE_UPDATE:-}" = fail ]; then
      printf '%s\n' "Err:1 http://deb.debian.org/debian bookworm InRelease" \
        "  Temporary failure resolving 'deb.debian.org'" "Reading package lists..." \
        "W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'" \
        "W: Some index files failed to download. They have been ignored, or old ones used instead."
      exit 100
    fi
    echo "Reading package lists..."
    exit 0
  fi
  for a in "${args[@]}"; do
    if [ "${a%%=*}" = "${FAKE_MISSING:-}" ]; then
      printf 'Reading package lists...\nE: Unable to locate package %s\n' "$a"
      exit 100
    fi
  done
  if [ $simulate = 0 ]; then
    echo "apt-get install ${args[*]}" >>"$state/calls"
    echo "debconf: delaying package configuration, since apt-utils is not installed"
    for a in "${args[@]}"; do
      printf 'Selecting previously unselected package %s.\nPreparing to unpack .../%s.deb ...\nUnpacking %s ...\n' "$a" "$a" "$a"
    done
    if [ "${FAKE_INSTALL:-}" = fail ]; then
      printf '%s\n' "Setting up qemu-user (1:7.2+dfsg-7+deb12u16) ..." \
        "dpkg: error processing package qemu-user (--configure):" \
        " installed qemu-user package post-installation script subprocess returned error exit status 1" \
        "Errors were encountered while processing:" " qemu-user" \
        "E: Sub-process /usr/bin/dpkg returned an error code (1)"
      exit 100
    fi
    for a in "${args[@]}"; do echo "Setting up $a ..."; done
    exit 0
  fi
  # The simulations: the pins that decide apt's answer.
  local pins
  pins=$(printf '%s\n' "${args[@]}" | grep '=' | sort | tr '\n' ' ' || true)
  if grep -Eq '(^| )(libc-bin|libc-dev-bin|libc-devtools):armhf=' <<<"$pins"; then
    cat "$answers/conflict.txt"
    exit 100
  elif [ -z "$pins" ]; then
    cat "$answers/plan-unpinned.txt"
  elif [ "${FAKE_PINS:-}" = fail ]; then
    sed -n '1,/^The following packages have unmet/p' "$answers/conflict.txt"
    echo " libc6-dev:armhf : Depends: linux-libc-dev:armhf but it is not going to be installed"
    echo "E: Unable to correct problems, you have held broken packages."
    exit 100
  elif [ "$pins" = "libc6-dev:armhf=$u14 libc6:armhf=$u14 " ]; then
    cat "$answers/plan-pinned.txt"
  else
    echo "E: fake-apt: no recorded answer for the pins: $pins"
    exit 99
  fi
}

apt_cache() {
  case "${1:-}" in
    show)  # name:armhf=version
      local want=$2 name version
      name=${want%%:*}
      version=${want#*=}
      stanzas | awk -v RS= -v ORS='\n\n' -v n="Package: $name\n" -v v="Version: $version\n" \
        'index($0 "\n", n) == 1 && index($0 "\n", v) > 0 && index($0 "\n", "Architecture: armhf\n") > 0' | grep . ||
        { echo "E: Version '$version' for '${want%%=*}' was not found"; exit 100; } ;;
    madison)  # name:armhf
      local name=${2%%:*}
      stanzas | awk -v RS= -v n="$name" '$2 == n { for (i = 1; i <= NF; i++) if ($i == "Version:") print " " n " | " $(i + 1) " | http://deb.debian.org/debian bookworm/main armhf Packages" }' ;;
    *) echo "fake-apt: apt-cache $*: not recorded" >&2; exit 99 ;;
  esac
}

# shellcheck disable=SC2016 # the format's fields are dpkg-query's, not the shell's
dpkg_query() {  # -W -f=FORMAT name
  local format=${2#-f=} line name version ma
  line=$(installed_line "$3") || { echo "dpkg-query: no packages found matching $3" >&2; exit 1; }
  while read -r name version ma; do
    local out=${format//'${Status}'/install ok installed}
    out=${out//'${Version}'/$version}
    printf '%s' "${out//'${Multi-Arch}'/$ma}"
  done <<<"$line"
}

case "$(basename "$0")" in
  apt-get) apt_get "$@" ;;
  apt-cache) apt_cache "$@" ;;
  dpkg-query) dpkg_query "$@" ;;
  dpkg)
    case "$1" in
      --print-architecture) echo amd64 ;;
      --print-foreign-architectures) echo armhf ;;
      *) echo "dpkg $*" >>"$state/calls" ;;
    esac ;;
  id) [ "${1:-}" = -u ] && echo "${FAKE_UID:-0}" ;;
  sudo) echo "sudo $*" >>"$state/calls"; exec "$@" ;;
  *) echo "fake-apt: called as $0" >&2; exit 99 ;;
esac
