#!/usr/bin/env bash
# Brings every system package the build, the tests and the demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  juce-modules-source juce-tools
  libasound2-dev libjack-jackd2-dev
  libfreetype-dev libfontconfig1-dev fonts-dejavu-core
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl-dev
  libflac-dev libvorbis-dev libogg-dev libsndfile1-dev libfftw3-dev libebur128-dev
  clang libfuzzer-14-dev libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  lv2-dev lilv-utils sordi
  libpng-dev libjpeg-dev
  xvfb xauth
  x11-apps netpbm
  help2man man-db bsdextrautils desktop-file-utils
  debhelper dpkg-dev lintian
  jalv jackd2 xdotool openbox wmctrl
  ffmpeg
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
