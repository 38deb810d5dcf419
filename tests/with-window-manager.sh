#!/usr/bin/env bash
# Runs a program on the current X display with a window manager beside it,
# as a desktop has: windows shown by the framework need the manager's
# properties (without one the X server refuses them).
#
#   with-window-manager.sh PROGRAM ARG...
set -euo pipefail
openbox >/dev/null 2>&1 &
manager=$!
trap 'kill "$manager" 2>/dev/null || true' EXIT
# The manager is ready when it has claimed the screen.
for _ in $(seq 1 50); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
done
"$@"
