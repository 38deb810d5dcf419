#!/usr/bin/env bash
# The command-line tool end to end: tilt a generated file, check the level
# change at both ends of the spectrum, and refuse bad arguments.
set -euo pipefail
tool="$1"
demo="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$demo" generate "$work/in.wav"
"$tool" "$work/in.wav" "$work/out.wav" --amount 1 --center 0.392 --algo classic
report="$("$demo" compare "$work/in.wav" "$work/out.wav")"
echo "$report"

# Full tilt raises 10 kHz by about 29.6 dB and lowers 100 Hz by about 7.9 dB.
awk '$3 == "100" && ($5 > -7.5 || $5 < -8.3) { bad = 1 }
     $3 == "10000" && ($5 < 29.2 || $5 > 30.0) { bad = 1 }
     END { exit bad }' <<<"$report"

"$tool" "$work/in.wav" "$work/shelved.wav" --amount 0 --algo shelving
"$demo" compare "$work/in.wav" "$work/shelved.wav"

for bad in "--amount 2" "--amount nan" "--algo tilted" "--center" "--block 0"; do
    if "$tool" "$work/in.wav" "$work/x.wav" $bad 2>/dev/null; then
        echo "accepted bad arguments: $bad"; exit 1
    fi
done
if "$tool" "$work/missing.wav" "$work/x.wav" 2>/dev/null; then
    echo "accepted a missing input"; exit 1
fi
if "$tool" "$work/in.wav" "$work/in.wav" 2>/dev/null; then
    echo "overwrote its own input"; exit 1
fi
echo "CLI OK"
