#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12 (run as root). Does
# nothing when everything is already there.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config googletest libbenchmark-dev libsndfile1-dev libsoxr-dev libcli11-dev libgdiplus fonts-dejavu-core
          nlohmann-json3-dev libfftw3-dev g++-mingw-w64-i686 wine wine32:i386 xvfb xdotool imagemagick fonts-wine
          clang-format git lv2-dev sordi lilv-utils liblilv-dev ardour ardour-lv2-plugins libx11-dev openbox wmctrl
          x11-utils jalv jackd2 unzip)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then dpkg --add-architecture i386; fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
