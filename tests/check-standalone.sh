#!/usr/bin/env bash
# Starts the Standalone app on a virtual X display, screenshots the screen and
# checks that it shows the editor exactly as the headless render draws it.
#
#   check-standalone.sh STANDALONE MATCHER REFERENCE.png OUTPUT_DIR
#
# The last screenshot is kept in OUTPUT_DIR.
set -euo pipefail
source "$(dirname "$0")/x11-test-lib.sh"

# Runs on the virtual display.
inside() {
  local app=$1 matcher=$2 reference=$3 out=$4 work=$5
  "$app" > "$work/app.log" 2>&1 &
  local pid=$! status=0

  wait_for_editor "$pid" "$work/app.log" "$out/standalone-screenshot.png" "$matcher" "$reference" "$work" || status=1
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
on_virtual_display 120 "$0" --inside "$app" "$matcher" "$reference" "$out"
