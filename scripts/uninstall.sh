#!/usr/bin/env bash
# Removes what one `make install` wrote: every file in CMake's install
# manifest, then the plug-in bundle folders (*.lv2, *.vst3 and the folders
# inside them) and the Python package's folder (with the bytecode python3
# wrote beside its files) that this leaves empty. Folders outside a bundle (bin,
# share/man/man1, ~/.lv2 …) are shared with other software and stay. The
# manifest lists paths without DESTDIR; give the same DESTDIR as the install.
#
#   [DESTDIR=/stage] scripts/uninstall.sh build/install_manifest.txt
set -euo pipefail
manifest="$1"

if [ ! -f "$manifest" ]; then
    echo "nothing to uninstall: $manifest does not exist (run make install first)" >&2
    exit 1
fi

# The folder of a path inside a bundle, up to and including the bundle itself.
bundle_dirs() {
    local dir
    dir="$(dirname "$1")"
    if [[ "$(basename "$dir")" == vantorel_tilt ]]; then
        echo "$dir"
        return
    fi
    while [[ "$dir" == *.lv2/* || "$dir" == *.vst3/* || "$dir" == *.lv2 || "$dir" == *.vst3 ]]; do
        echo "$dir"
        [[ "$dir" == *.lv2 || "$dir" == *.vst3 ]] && break
        dir="$(dirname "$dir")"
    done
}

removed=0
dirs=()
while IFS= read -r file || [ -n "$file" ]; do
    [ -n "$file" ] || continue
    file="${DESTDIR:-}$file"
    if [ -e "$file" ] || [ -L "$file" ]; then
        rm -f -- "$file"
        echo "removed $file"
        removed=$((removed + 1))
    fi
    while IFS= read -r dir; do dirs+=("$dir"); done < <(bundle_dirs "$file")
done <"$manifest"

# Deepest first, so a bundle goes once its inner folders are gone.
if ((${#dirs[@]} > 0)); then
    while IFS= read -r dir; do
        [[ "$(basename "$dir")" == vantorel_tilt ]] && rm -rf -- "$dir/__pycache__"
        if [ -d "$dir" ] && rmdir -- "$dir" 2>/dev/null; then
            echo "removed $dir/"
        fi
    done < <(printf '%s\n' "${dirs[@]}" | sort -u | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)
fi

echo "uninstalled: $removed files"
