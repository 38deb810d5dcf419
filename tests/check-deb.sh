#!/usr/bin/env bash
# Checks the Debian package as a user would get it: lintian finds no error,
# it holds every file where the distribution layout puts it, and, unpacked
# into a scratch root with dpkg -x, its LV2 loads and validates, its VST3 and
# LV2 pass the project's host tests, its tool runs and its manual page reads.
#
#   tests/check-deb.sh PACKAGE.deb VERSION HOST_TESTS TILT_DEMO LV2_URI
set -euo pipefail
deb="$(realpath "$1")"; version="$2"; host_tests="$3"; demo="$4"; uri="$5"
here="$(cd "$(dirname "$0")" && pwd)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), the build's is $version"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libsndfile1* ]] || fail "dependencies were not computed: $(dpkg-deb -f "$deb" Depends)"

# Lintian: warnings are shown, errors fail.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "lintian: no errors"

expected=(
    usr/bin/vantorel-tilt
    usr/bin/vantorel-tilt-standalone
    usr/lib/lv2/VantorelTilt.lv2/libVantorelTilt.so
    usr/lib/lv2/VantorelTilt.lv2/manifest.ttl
    usr/lib/lv2/VantorelTilt.lv2/dsp.ttl
    usr/lib/lv2/VantorelTilt.lv2/ui.ttl
    usr/lib/vst3/VantorelTilt.vst3/Contents/x86_64-linux/VantorelTilt.so
    usr/share/man/man1/vantorel-tilt.1.gz
    usr/share/applications/audio.orvane.VantorelTilt.desktop
    usr/share/icons/hicolor/scalable/apps/audio.orvane.VantorelTilt.svg
    usr/share/doc/vantorel-tilt/copyright
)
dpkg -x "$deb" "$root"
for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
echo "package holds the expected layout"

"$here/check-lv2-metadata.sh" "$root/usr/lib/lv2/VantorelTilt.lv2" "$uri"
"$here/check-exports.sh" "$root/usr/lib/lv2/VantorelTilt.lv2/libVantorelTilt.so" "$root/usr/lib/vst3/VantorelTilt.vst3/Contents/x86_64-linux/VantorelTilt.so"
desktop-file-validate "$root/usr/share/applications/audio.orvane.VantorelTilt.desktop" || fail "desktop entry"

# The packaged plug-ins through the same host tests as the build's own.
home="$root/home"; mkdir -p "$home"
HOME="$home" VANTOREL_VST3_PATH="$root/usr/lib/vst3/VantorelTilt.vst3" VANTOREL_LV2_PATH="$root/usr/lib/lv2/VantorelTilt.lv2" \
    "$host_tests" --gtest_brief=1 --gtest_filter='-HostedEditor.*' || fail "host tests on the packaged plug-ins"

# The tool, as installed: its version, a render and the response.
tool="$root/usr/bin/vantorel-tilt"
[[ "$("$tool" --version | head -1)" == "vantorel-tilt $version" ]] || fail "--version says $("$tool" --version | head -1)"
"$demo" generate "$root/tones.wav" >/dev/null
"$tool" "$root/tones.wav" "$root/tilted.flac" --amount-percent 10 --bits 24 --quiet || fail "the packaged tool does not render"
[ -s "$root/tilted.flac" ] || fail "no output from the packaged tool"
response="$("$tool" --print-response --amount-percent 10)" || fail "the packaged tool does not print the response"
grep -q "10k Hz .* dB .* dB" <<<"$response" || fail "no response table: $response"

# The Python module's package beside it: lintian, and the module at work
# from the unpacked tree with Debian's python3.
python_deb="$(dirname "$deb")/python3-vantorel-tilt_${version}_$(dpkg-deb -f "$deb" Architecture).deb"
[ -f "$python_deb" ] || fail "no $python_deb beside the package"
lintian --fail-on error --tag-display-limit 0 "$python_deb" || fail "lintian reports errors in the Python package"
[[ "$(dpkg-deb -f "$python_deb" Depends)" == *python3-numpy* ]] || fail "the Python package does not depend on numpy"
dpkg -x "$python_deb" "$root"
PYTHONPATH="$root/usr/lib/python3/dist-packages" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import numpy as np, vantorel_tilt as vt
assert vt.__file__.startswith("'"$root"'"), vt.__file__
out = vt.tilt(np.zeros((2, 4800), np.float32), 48000, amount_percent=10)
assert out.shape == (2, 4800)
' || fail "the packaged Python module does not work"
echo "the Python package works"

# The manual page renders and names the options of --help.
page="$(MANWIDTH=80 man -l "$root/usr/share/man/man1/vantorel-tilt.1.gz" 2>/dev/null | col -b)"
for option in --amount-percent --center-hz --state --bits --plot --version; do
    grep -q -- "$option" <<<"$page" || fail "the manual page lacks $option"
done
grep -q "EXAMPLES" <<<"$page" || fail "the manual page has no examples"
echo "DEB OK: $(basename "$deb")"
