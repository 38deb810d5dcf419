#!/usr/bin/env bash
# `make install` in both layouts, into scratch folders, and `make uninstall`
# after each: the distribution layout (PREFIX=/usr below DESTDIR) and the
# per-user one (no PREFIX, a scratch HOME). Each install must put every file
# where its layout says and give a working tool and a valid LV2 bundle; each
# uninstall must remove exactly what was installed.
#
#   tests/check-install.sh BUILD_DIR LV2_URI
set -euo pipefail
build="$(realpath "$1")"; uri="$2"
here="$(cd "$(dirname "$0")" && pwd)"; repo="$(dirname "$here")"
scratch="$(mktemp -d)"
manifest="$build/install_manifest.txt"
# Keep the manifest of a real install from this build, so `make uninstall`
# still removes that one afterwards.
[ -f "$manifest" ] && cp "$manifest" "$scratch/manifest.saved"
restore() {
    if [ -f "$scratch/manifest.saved" ]; then cp "$scratch/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$scratch"
}
trap restore EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

check_layout() {
    local root="$1"; shift
    local bin="$1" lv2="$2" vst3="$3" share="$4" python="$5"
    for f in "$bin/vantorel-tilt" "$bin/vantorel-tilt-standalone" \
             "$lv2/VantorelTilt.lv2/libVantorelTilt.so" "$lv2/VantorelTilt.lv2/manifest.ttl" "$lv2/VantorelTilt.lv2/dsp.ttl" \
             "$vst3/VantorelTilt.vst3/Contents/x86_64-linux/VantorelTilt.so" \
             "$share/man/man1/vantorel-tilt.1" "$share/applications/audio.orvane.VantorelTilt.desktop" \
             "$share/icons/hicolor/scalable/apps/audio.orvane.VantorelTilt.svg" \
             "$python/vantorel_tilt/__init__.py" "$python/vantorel_tilt/__init__.pyi"; do
        [ -f "$root$f" ] || fail "not installed: $f"
    done
    [ -x "$root$bin/vantorel-tilt" ] && [ -x "$root$bin/vantorel-tilt-standalone" ] || fail "programs not executable"
    "$root$bin/vantorel-tilt" --version >/dev/null || fail "the installed tool does not run"
    "$here/check-lv2-metadata.sh" "$root$lv2/VantorelTilt.lv2" "$uri" >/dev/null || fail "the installed LV2 bundle does not validate"
    ls "$root$python"/vantorel_tilt/_native.*.so >/dev/null || fail "the Python module's native half is not installed"
}

# The installed module as Debian's python3 imports it (`extra` is what it
# needs to find it: nothing for the per-user site, PYTHONPATH for DESTDIR).
check_import() {
    env PYTHONDONTWRITEBYTECODE=1 "$@" /usr/bin/python3 -c '
import numpy as np, vantorel_tilt as vt, sys
assert vt.tilt(np.zeros(480, np.float32), 48000, amount_percent=5).shape == (480,)
print(vt.__file__)' || fail "the installed Python module does not import and run"
}

check_uninstalled() {
    local root="$1"
    make -s -C "$repo" uninstall BUILD_DIR="$build" DESTDIR="$root" >/dev/null
    local left
    left="$(find "$root" -not -type d | grep -v "^$root/home/.cache" || true)"
    [ -z "$left" ] || fail "uninstall left files: $left"
    ! find "$root" -type d \( -name '*.lv2' -o -name '*.vst3' \) | grep -q . || fail "uninstall left bundle folders"
}

# The distribution layout.
root="$scratch/root"
make -s -C "$repo" install BUILD_DIR="$build" PREFIX=/usr DESTDIR="$root" >/dev/null
check_layout "$root" /usr/bin /usr/lib/lv2 /usr/lib/vst3 /usr/share /usr/lib/python3/dist-packages
[[ "$(check_import PYTHONPATH="$root/usr/lib/python3/dist-packages")" == "$root"/* ]] || fail "python3 imported another vantorel_tilt"
[ "$(wc -l <"$manifest")" -ge 9 ] || fail "the install manifest is short"
while IFS= read -r f; do
    [[ "$f" == /usr/* && -f "$root$f" ]] || fail "the manifest lists $f, which is not an installed file below DESTDIR"
done <"$manifest"
check_uninstalled "$root"
echo "PREFIX=/usr DESTDIR=…: installed and uninstalled"

# The per-user layout, in a scratch home holding a file of someone else's in
# ~/.lv2, which must survive.
home="$scratch/home"
mkdir -p "$home/.lv2/Other.lv2" && echo "# someone else's bundle" >"$home/.lv2/Other.lv2/manifest.ttl"
HOME="$home" make -s -C "$repo" install BUILD_DIR="$build" >/dev/null
user_site="$(HOME="$home" /usr/bin/python3 -m site --user-site)"
check_layout "" "$home/.local/bin" "$home/.lv2" "$home/.vst3" "$home/.local/share" "$user_site"
[[ "$(check_import HOME="$home")" == "$home"/* ]] || fail "python3 does not find the per-user module"
HOME="$home" make -s -C "$repo" uninstall BUILD_DIR="$build" >/dev/null
[ "$(cat "$home/.lv2/Other.lv2/manifest.ttl")" == "# someone else's bundle" ] || fail "uninstall touched another bundle"
left="$(find "$home" -not -type d | grep -v "Other.lv2" || true)"
[ -z "$left" ] || fail "per-user uninstall left files: $left"
echo "per-user: installed and uninstalled"

echo "INSTALL OK"
