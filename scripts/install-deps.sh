#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, only those that are missing.
# Usage: scripts/install-deps.sh [--armhf]   (--armhf adds the armhf cross toolchain and libraries)
set -euo pipefail

packages=(build-essential cmake pkg-config python3 clang libclang-rt-14-dev libtinyxml-dev libgtest-dev libgmock-dev libbenchmark-dev
  libedit-dev nlohmann-json3-dev libcpp-httplib-dev libpng-dev chromium chromium-driver python3-selenium
  clang-format-14 clang-tidy-14 shellcheck nodejs onvif-tools iproute2)
# The ONVIF tests' npm client: the nodejs package of some sources brings npm
# with it, and Debian's npm package then conflicts; take it only when missing.
command -v npm >/dev/null 2>&1 || packages+=(npm)
if [ "${1:-}" = "--armhf" ]; then
  packages+=(g++-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf libgtest-dev:armhf libgmock-dev:armhf pkgconf:armhf
    libedit-dev:armhf libpng-dev:armhf)
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if printf '%s\n' "${missing[@]}" | grep -q ':armhf$' && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    $SUDO dpkg --add-architecture armhf
  fi
  $SUDO apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
