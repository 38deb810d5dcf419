#!/usr/bin/env bash
# Brings the system packages the project needs, in two sets:
#
#   build  building, installing and running the demo (`make demo`, `make install`),
#          the Python module included
#   test   what the tests, the fuzzing and the Debian packaging add (`make test`)
#
#   scripts/install-deps.sh build        the first set
#   scripts/install-deps.sh build test   both
#
# Idempotent: when everything is present it only checks and returns.
#
# JUCE is Debian's juce-modules-source, unpacked into .deps/juce rather than
# installed. Installed, it brings every library any JUCE feature could use
# (GTK, WebKit, curl, OpenGL: some 340 packages), for features this build
# switches off; the build needs its sources, its CMake files and two helper
# programs, whose libraries the build set brings. CMakeLists.txt looks there
# first. The Debian package is built the Debian way, from the installed
# package its Build-Depends name, so the test set installs it too.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

build_packages=(
  build-essential cmake ninja-build pkg-config
  libasound2-dev
  libfreetype-dev libfontconfig1-dev fonts-dejavu-core
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev
  libpng-dev libjpeg-dev
  libsndfile1-dev libogg-dev libfftw3-dev libebur128-dev libsoxr-dev libtag1-dev
  help2man
  python3-dev python3-pybind11 python3-numpy
)

test_packages=(
  git
  juce-modules-source
  clang libfuzzer-14-dev libclang-rt-14-dev
  libgtest-dev libbenchmark-dev
  lv2-dev lilv-utils sordi
  xvfb xauth
  x11-apps netpbm
  man-db bsdextrautils desktop-file-utils
  debhelper dpkg-dev lintian
  jalv jackd2 xdotool openbox wmctrl
  ffmpeg lame sox libsox-fmt-mp3 flac python3-mutagen
  python3-pytest python3-distributed python3-tqdm dh-python
)

juce_packages=(juce-modules-source juce-modules-source-data)
juce_root="$root/.deps/juce"

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(build test)

wanted=()
for set in "${sets[@]}"; do
  case "$set" in
    build) wanted+=("${build_packages[@]}") ;;
    test) wanted+=("${test_packages[@]}") ;;
    *) echo "install-deps.sh: unknown set '$set' (build, test)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

juce_ready() { [ -f "$juce_root/.unpacked" ]; }

if [ ${#missing[@]} -eq 0 ] && juce_ready; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# A fresh machine has no package lists yet; one update serves both steps.
$SUDO apt-get update -qq

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! juce_ready; then
  echo "Unpacking ${juce_packages[*]} into .deps/juce"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && apt-get download -qq "${juce_packages[@]}")
  rm -rf "$juce_root" && mkdir -p "$juce_root"
  for deb in "$work"/*.deb; do
    dpkg-deb -x "$deb" "$juce_root"
  done
  # The package's CMake files name their own install paths under /usr: point
  # them at the unpacked tree instead.
  config="$(echo "$juce_root"/usr/lib/*/cmake/JUCE-*)"
  for file in "$config"/JUCEConfig.cmake "$config"/LV2_HELPER*.cmake; do
    sed -i "s|\"/usr/|\"$juce_root/usr/|g" "$file"
  done
  touch "$juce_root/.unpacked"
fi
