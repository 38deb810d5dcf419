#!/usr/bin/env bash
# The LV2 editor in a real LV2 host: jalv.gtk3, on a virtual X display with a
# small window manager, running on a JACK server with the dummy driver. The
# test starts and stops all of them. It checks that the host shows the editor
# exactly as the headless render draws it, that dragging the Amount knob up
# reaches the host as a new, higher Tilt Amount, and that closing the window
# (as a window manager's close button does) ends the host cleanly.
#
#   check-lv2-jalv.sh LV2_BUNDLE LV2_URI MATCHER REFERENCE.png OUTPUT_DIR
#
# A window manager is part of the setup because every desktop has one: on a
# bare X server the framework's editor asks for window-manager atoms that do
# not exist yet, and Xlib's default error handler ends the host.
set -euo pipefail
source "$(dirname "$0")/x11-test-lib.sh"

# Where the Amount knob sits in the editor, relative to its top-left corner.
knob_x=100 knob_y=120

inside() {
    local bundle=$1 uri=$2 matcher=$3 reference=$4 out=$5 work=$6
    local status=1

    openbox --sm-disable >"$work/wm.log" 2>&1 &
    local wm=$!

    # A server of its own name, so that no other JACK server on the machine is touched.
    export JACK_DEFAULT_SERVER="vantorel-test-$$"
    export JACK_NO_AUDIO_RESERVATION=1
    jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
    local jack=$!
    jack_wait -w -t 20 >/dev/null 2>&1 || { echo "JACK did not start:"; cat "$work/jack.log"; return 1; }

    # -d: the host prints every message between the editor and the plug-in,
    # line by line (stdbuf) so that the test reads them as they come.
    LV2_PATH="$(dirname "$bundle")" stdbuf -oL -eL jalv.gtk3 -d "$uri" >"$work/jalv.log" 2>&1 &
    local host=$!

    if wait_for_editor "$host" "$work/jalv.log" "$out/jalv-screenshot.png" "$matcher" "$reference" "$work"; then
        local x=$((editor_x + knob_x)) y=$((editor_y + knob_y))
        local before
        before="$(grep -c 'patch:Set\|patch#Set' "$work/jalv.log" || true)"
        xdotool mousemove "$x" "$y" sleep 0.2 mousedown 1 sleep 0.2
        for step in 1 2 3 4 5 6 7 8 9 10; do xdotool mousemove "$x" $((y - 4 * step)) sleep 0.05; done
        xdotool mouseup 1
        sleep 1

        # The last Tilt Amount the editor sent the plug-in through the host.
        local value
        value="$(awk -v key="$uri:amount" '
            index($0, key) { seen = 1 }
            seen && /patch:value|patch#value/ && match($0, /"[^"]*"/) { last = substr($0, RSTART + 1, RLENGTH - 2); seen = 0 }
            END { print last }' "$work/jalv.log")"
        if [ -z "$value" ]; then
            echo "the host saw no Tilt Amount from the editor ($before messages before the drag):"
            tail -40 "$work/jalv.log"
        elif awk -v v="$value" 'BEGIN { exit !(v > 0.55 && v <= 1.0) }'; then
            echo "dragging the knob up: the host sees Tilt Amount $value"

            # Close the window as a window manager's close button does.
            wmctrl -c "$(wmctrl -l | awk 'NR == 1 { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }')" || true
            for _ in $(seq 1 40); do kill -0 "$host" 2>/dev/null || break; sleep 0.25; done
            if kill -0 "$host" 2>/dev/null; then
                echo "jalv.gtk3 is still running after its window was closed"
            elif wait "$host"; then
                echo "closing the window ended the host cleanly"
                status=0
            else
                echo "jalv.gtk3 ended with status $? after its window was closed:"; tail -20 "$work/jalv.log"
            fi
        else
            echo "after dragging the knob up the host sees Tilt Amount $value, not more than 0.55"
        fi
    fi

    kill "$host" 2>/dev/null || true
    kill "$jack" "$wm" 2>/dev/null || true
    wait 2>/dev/null || true
    cp "$work/jalv.log" "$out/jalv.log" 2>/dev/null || true
    return $status
}

if [ "${1:-}" = "--inside" ]; then
    shift
    inside "$@"
    exit
fi

bundle=$1 uri=$2 matcher=$3 reference=$4 out=$5
mkdir -p "$out"
on_virtual_display 150 "$0" --inside "$bundle" "$uri" "$matcher" "$reference" "$out"
