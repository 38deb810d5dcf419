#!/usr/bin/env bash
# The processing ships without any GUI code of ours: the tool, the unit tests
# and everything else but the plug-ins and the editor's tests link it alone,
# so not one symbol of the editor, the knob or the look and feel may be in
# them (a batch worker has no display, and the Python module no editor).
set -euo pipefail
status=0
for binary in "$@"; do
    found="$(nm -C --defined-only "$binary" | grep -E 'VantorelTiltAudioProcessorEditor|ParameterSlider|OrvaneLookAndFeel' || true)"
    if [ -n "$found" ]; then
        echo "FAIL: $(basename "$binary") holds $(wc -l <<<"$found") symbols of our GUI code, among them:"
        head -5 <<<"$found"
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "NO GUI CODE OF OURS OK"
exit "$status"
