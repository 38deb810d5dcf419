#!/usr/bin/env bash
# Starts the Standalone app on a virtual X display, screenshots the screen and
# checks that it shows the editor exactly as the headless render draws it.
#
#   check-standalone.sh STANDALONE MATCHER REFERENCE.png OUTPUT_DIR
#
# Screenshots are taken until the editor appears (or 60 s pass), so a slow
# start never fails the test; the last screenshot is kept in OUTPUT_DIR.
set -euo pipefail

# Runs on the virtual display (the script calls itself through xvfb-run).
inside() {
  local app=$1 matcher=$2 reference=$3 out=$4 work=$5
  "$app" > "$work/app.log" 2>&1 &
  local pid=$! status=1

  for _ in $(seq 1 120); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { echo "the app exited early:"; cat "$work/app.log"; return 1; }
    xwd -root -silent > "$work/screen.xwd" || continue
    xwdtopnm "$work/screen.xwd" 2>/dev/null | pnmtopng > "$out/standalone-screenshot.png" 2>/dev/null || continue
    if "$matcher" "$out/standalone-screenshot.png" "$reference" > "$work/match.log"; then
      status=0
      break
    fi
  done

  cat "$work/match.log" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return $status
}

if [ "${1:-}" = "--inside" ]; then
  shift
  inside "$@"
  exit
fi

app=$1 matcher=$2 reference=$3 out=$4
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A home of its own: no saved settings from an earlier run.
export HOME="$work/home"
mkdir -p "$HOME"

timeout 120 xvfb-run -a -s "-screen 0 800x600x24 -dpi 96 -nolisten tcp" \
  "$0" --inside "$app" "$matcher" "$reference" "$out" "$work"
