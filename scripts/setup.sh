#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing (Debian; run as root or with sudo).
# --native: only what the native build, its tests and the style check need (the test run's
# quick stage); the Windows, sanitizer, fuzzing and package tools come with a plain run.
set -euo pipefail
native=(cmake ninja-build g++ make pkg-config googletest libgtest-dev libbenchmark-dev libssl-dev
        clang-format xvfb x11-utils imagemagick fonts-wqy-microhei libxtst-dev libx11-dev)
rest=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
      wine64 clang libclang-rt-14-dev lld llvm unzip)
case ${1:-} in
  --native) pkgs=("${native[@]}") ;;
  "") pkgs=("${native[@]}" "${rest[@]}") ;;
  *) echo "usage: scripts/setup.sh [--native]" >&2; exit 2 ;;
esac
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in "${pkgs[@]}"; do installed "$p" || missing+=("$p"); done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ "${1:-}" != --native ] || exit 0

# 32-bit Wine runs the shipping (i686) build's tests. A machine that cannot have it still
# builds everything; the test run then says the 32-bit tests did not run.
if ! installed wine32:i386; then
  echo "== installing: wine32:i386"
  if { dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386; } &&
     $SUDO apt-get update -qq &&
     DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null; then
    :
  else
    echo "setup: wine32:i386 could not be installed; the 32-bit Windows tests will not run"
  fi
fi
