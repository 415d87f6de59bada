#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing (Debian; run as root or with sudo).
set -euo pipefail
pkgs=(cmake ninja-build g++ make pkg-config
      g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
      wine64 googletest libgtest-dev libbenchmark-dev libssl-dev
      clang libclang-rt-14-dev xvfb x11-utils imagemagick fonts-wqy-microhei libxtst-dev libx11-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
