#!/usr/bin/env bash
# An output past 4 GiB, written and read back whole: three hours and a bit of
# quiet stereo (a short noise burst with a sharp attack every minute) into
# 32-bit float WAV, 4.4 GB. RIFF's 32-bit sizes would wrap there; the output
# must be RF64 with every frame readable, and its last burst, past 4 GiB,
# the same bits as its second. AIFF, whose sizes are 32 bits too, is refused
# before anything is written.
#
#   check-cli-large.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"

# The input (2.2 GB) and the output (4.4 GB) side by side.
needed=$(( 7 * 1024 * 1024 ))
if (( $(df -k --output=avail "$work" | tail -1) < needed )); then
    echo "SKIP: fewer than 7 GiB free in $work"
    exit 77
fi

minutes=192     # 11520 s, 552 960 000 frames: 4.42 GB as float
sox -n -r 48000 -c 2 -b 16 burst.wav synth 0.5 whitenoise vol 0.03 pad 0 59.5
sox burst.wav long.wav repeat $(( minutes - 1 ))
frames=$(( minutes * 60 * 48000 ))

# AIFF cannot say this size: refused at once, nothing written.
status=0; "$tool" long.wav long.aiff --bits 32 --amount-percent 5 2>err.txt || status=$?
[[ $status == 1 && ! -e long.aiff ]] || fail "AIFF past 4 GiB: status $status, $(cat err.txt)"
grep -q "\.w64" err.txt && grep -q "\.caf" err.txt || fail "the refusal names no format that can: $(cat err.txt)"

"$tool" long.wav long-out.wav --bits 32 --amount-percent 5 --algo shelving --quiet || fail "the long render failed"
size="$(stat -c %s long-out.wav)"
(( size > 4294967296 )) || fail "the output is only $size bytes"
[[ "$(head -c 4 long-out.wav)" == RF64 ]] || fail "an output past 4 GiB is not RF64"

# Read back whole: ffprobe from the header, the tool itself frame by frame.
duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 long-out.wav)"
[[ "$duration" == "$(( minutes * 60 )).000000" ]] || fail "ffprobe reads $duration s of $(( minutes * 60 ))"
seconds="$("$tool" analyze --json long-out.wav | awk -F'[:,]' '/"seconds"/ { gsub(/ /, "", $2); print $2 }')"
[[ "$seconds" == "$(( minutes * 60 ))" || "$seconds" == "$(( minutes * 60 )).0" ]] || fail "the tool reads back $seconds s"

# The last burst, 4.4 GB in, holds the same samples as the second.
burst() { ffmpeg -hide_banner -loglevel error -ss "$1" -t 1 -i long-out.wav -f f32le - | sha256sum; }
[[ "$(burst $(( (minutes - 1) * 60 )))" == "$(burst 60)" ]] || fail "the burst past 4 GiB differs from the second"

echo "$size bytes ($frames frames) written as RF64 and read back whole; AIFF refused"
echo "LARGE OK"
