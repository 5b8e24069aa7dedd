#!/usr/bin/env bash
# The fresh stage: the README's two commands, run as a newcomer would, on a
# Debian 12 system that has only its minimal base (debootstrap --variant=minbase,
# from the Debian mirror this machine's apt uses), with a clean checkout of
# HEAD (git archive) in it:
#   1. as a user who is not root and has no sudo: scripts/test.sh plain must
#      say that root is needed and name the packages;
#   2. as root: scripts/demo.sh, then scripts/test.sh plain lint-tree docs (the
#      stages that need no cross compiler, no browser and no network namespace).
# Every step must pass; every "command not found", missing file of a program
# or missing package the steps print is reported, and fails the stage.
# The base system is kept as a tarball (build/fresh/bookworm-minbase.tgz) and the
# packages apt downloads in build/fresh/apt-archives, so that a second run
# downloads only what the archive changed; the system itself is made anew each
# run in build/fresh/root, its mounts in a mount namespace of their own.
# Needs root (debootstrap, chroot, mounts). Takes some minutes: the packages of
# the build and of the three stages are installed in it from the mirror.
# Usage: scripts/fresh.sh   (scripts/test.sh fresh; FRESH_MIRROR=URL picks another mirror)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi
for tool in debootstrap:debootstrap git:git unshare:util-linux chroot:coreutils; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || {
    echo "fresh: ${tool%%:*} not found (Debian package ${tool#*:}; scripts/install-deps.sh fresh installs it)" >&2
    exit 1
  }
done

dir=$PWD/build/fresh
root=$dir/root
base=$dir/bookworm-minbase.tgz
mkdir -p "$dir"

# The mirrors of this machine's apt sources (deb822 or one-line form): the first
# one serving bookworm, and the first serving bookworm-security.
mirror_for() {  # suite
  local suite=$1
  {
    awk -v RS= -F '\n' -v s="$suite" '{ uri = ""; found = 0
        for (l = 1; l <= NF; l++) {
          n = split($l, w, /[ \t]+/)
          if (w[1] == "URIs:") uri = w[2]
          if (w[1] == "Suites:") for (i = 2; i <= n; i++) if (w[i] == s) found = 1
        }
        if (found && uri != "") print uri }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true
    awk -v s="$suite" '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++;
      if ($(i + 1) == s) print $i }' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
  } | head -n 1
}
mirror=${FRESH_MIRROR:-$(mirror_for bookworm)}
security=$(mirror_for bookworm-security)
if [ -z "$mirror" ]; then
  echo "fresh: no Debian 12 (bookworm) mirror in /etc/apt/sources.list*; set FRESH_MIRROR" >&2
  exit 1
fi
echo "=== fresh: a minimal Debian 12 from $mirror (build/fresh) ==="

if [ ! -f "$base" ]; then
  echo "fresh: downloading the base system (kept in $base)"
  rm -rf "$dir/tarball-work"
  if ! debootstrap --variant=minbase --make-tarball="$base.part" bookworm "$dir/tarball-work" "$mirror" \
    >"$dir/debootstrap.log" 2>&1; then
    tail -n 20 "$dir/debootstrap.log" >&2
    echo "fresh: debootstrap --make-tarball failed (log: $dir/debootstrap.log)" >&2
    exit 1
  fi
  mv "$base.part" "$base"
  rm -rf "$dir/tarball-work"
fi

# Never remove a tree that something is still mounted in.
if grep -q " ${root}[/ ]" /proc/mounts; then
  echo "fresh: something is mounted below $root; unmount it first" >&2
  exit 1
fi
rm -rf "$root"
if ! debootstrap --variant=minbase --unpack-tarball="$base" bookworm "$root" "$mirror" >"$dir/debootstrap.log" 2>&1; then
  tail -n 20 "$dir/debootstrap.log" >&2
  echo "fresh: debootstrap failed (log: $dir/debootstrap.log)" >&2
  exit 1
fi
{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# The clean checkout, once for the user and once for root.
for home in home/newcomer root; do
  mkdir -p "$root/$home/sensordll"
  git archive HEAD | tar -x -C "$root/$home/sensordll"
done
chroot "$root" useradd --home-dir /home/newcomer --shell /bin/bash newcomer
chroot "$root" chown -R newcomer: /home/newcomer

# The packages apt downloads are kept for the next run (build/fresh/apt-archives).
mkdir -p "$dir/apt-archives/partial"

log=$dir/steps.log
: >"$log"
failed=()
step() {  # name, user, command: run in the system in a mount namespace, output in the log and on screen
  local name=$1 user=$2 command=$3 home=/root started status=0
  started=$(date +%s)
  [ "$user" = root ] || home=/home/$user
  echo "=== fresh: $name ($user: $command) ===" | tee -a "$log"
  # The mounts a program expects, in a namespace of this step only: they end with it.
  # shellcheck disable=SC2016 # the inner script expands its own arguments
  if ! unshare --mount --propagation private -- bash -c '
      set -e
      root=$1; shift
      mount -t proc proc "$root/proc"
      mount --bind /dev "$root/dev"
      mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
      mount -t tmpfs tmpfs "$root/dev/shm"
      mount -t tmpfs tmpfs "$root/tmp"
      mount --bind "$root/../apt-archives" "$root/var/cache/apt/archives"
      exec chroot --userspec="$1" "$root" env -i HOME="$2" USER="${1%%:*}" TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "cd ~/sensordll && $3"
    ' fresh "$root" "$user:$user" "$home" "$command" 2>&1 | tee "$dir/step.log" | tail -n 15; then
    status=1
  fi
  cat "$dir/step.log" >>"$log"
  echo "=== fresh: $name: status $status, $(($(date +%s) - started)) s ===" | tee -a "$log"
  return "$status"
}

# 1. A user without root or sudo: the test command must stop with a clear word.
if step "as a user without sudo" newcomer "scripts/test.sh plain"; then
  failed+=("a user without sudo: scripts/test.sh passed, yet nothing could be installed")
elif ! grep -q 'needs root' "$dir/step.log"; then
  failed+=("a user without sudo: no word that root is needed")
fi
# 2. As root: the two commands of README.
step "the demo" root "scripts/demo.sh" || failed+=("scripts/demo.sh failed")
step "the test command" root "scripts/test.sh plain lint-tree docs" || failed+=("scripts/test.sh plain lint-tree docs failed")

# Every tool or package that a step found missing.
missing=$(grep -E 'command not found|: line [0-9]+: [^ ]+: No such file or directory$|No such file or directory: |not found \(Debian package|No package .* found|Could NOT find|Unable to locate package' "$log" | sort -u || true)
echo "=== fresh: tools or packages found missing ==="
if [ -n "$missing" ]; then
  printf '%s\n' "$missing" | sed 's/^/  /'
  failed+=("tools or packages were missing (above)")
else
  echo "  none"
fi
if [ ${#failed[@]} -gt 0 ]; then
  printf 'fresh: %s\n' "${failed[@]}" >&2
  echo "fresh: the steps' output: $log" >&2
  exit 1
fi
echo "=== fresh: passed ==="
