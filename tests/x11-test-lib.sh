# Shared by the tests that show the editor in a real window on a virtual X
# display: the display itself, and screenshots until the editor appears.
# Sourced; the test script calls itself on the display with `--inside`.

# on_virtual_display SECONDS SCRIPT ARG...: runs `SCRIPT ARG... WORK` on a
# virtual X display of its own for at most SECONDS, with a scratch folder WORK
# (removed afterwards) that holds a fresh HOME: no saved settings, bundles or
# audio setup from anywhere else.
on_virtual_display() {
    local seconds=$1
    shift
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    export HOME="$work/home"
    mkdir -p "$HOME"
    timeout "$seconds" xvfb-run -a -s "-screen 0 800x600x24 -dpi 96 -nolisten tcp" "$@" "$work"
}

# wait_for_editor PID LOG SCREENSHOT MATCHER REFERENCE WORK: screenshots the
# display every half second until MATCHER finds the REFERENCE picture in it,
# for at most 60 s, so a slow start never fails a test. Fails at once when the
# program PID exits (its LOG is shown). The last screenshot stays in
# SCREENSHOT; on success editor_x and editor_y hold where the editor's top-left
# corner is on the screen.
wait_for_editor() {
    local pid=$1 log=$2 screenshot=$3 matcher=$4 reference=$5 work=$6
    local status=1
    for _ in $(seq 1 120); do
        sleep 0.5
        kill -0 "$pid" 2>/dev/null || { echo "the program under test exited early:"; tail -30 "$log"; break; }
        xwd -root -silent >"$work/screen.xwd" || continue
        xwdtopnm "$work/screen.xwd" 2>/dev/null | pnmtopng >"$screenshot" 2>/dev/null || continue
        if "$matcher" "$screenshot" "$reference" >"$work/match.log"; then
            read -r editor_x editor_y <<<"$(grep -o 'found at [0-9]*, [0-9]*' "$work/match.log" | tr -dc '0-9 ,' | tr ',' ' ')"
            status=0
            break
        fi
    done
    cat "$work/match.log" 2>/dev/null || true
    return $status
}
