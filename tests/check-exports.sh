#!/usr/bin/env bash
# The plug-in binaries export their format's entry points and nothing else:
# a symbol left visible (the framework's, our classes', the embedded font's)
# can bind to a host's or another plug-in's copy of the same name.
#
#   tests/check-exports.sh BINARY.so...
set -euo pipefail
status=0
for binary in "$@"; do
    case "$binary" in
        *.lv2/*) allowed="lv2_descriptor lv2ui_descriptor" ;;
        *.vst3/*) allowed="GetPluginFactory ModuleEntry ModuleExit" ;;
        *) echo "not a plug-in binary: $binary" >&2; exit 2 ;;
    esac
    exported="$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort)"
    extra="$(comm -23 <(echo "$exported") <(tr ' ' '\n' <<<"$allowed" | sort))"
    missing="$(comm -13 <(echo "$exported") <(tr ' ' '\n' <<<"$allowed" | sort))"
    if [ -n "$extra" ] || [ -n "$missing" ]; then
        echo "FAIL: $binary exports $(wc -l <<<"$exported") symbols"
        [ -n "$extra" ] && echo "  beyond the entry points: $(head -20 <<<"$extra" | tr '\n' ' ')"
        [ -n "$missing" ] && echo "  entry points missing: $missing"
        status=1
    else
        echo "$(basename "$(dirname "$binary")")/$(basename "$binary"): exports only $(tr '\n' ' ' <<<"$exported")"
    fi
done
exit $status
