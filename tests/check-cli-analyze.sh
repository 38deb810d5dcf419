#!/usr/bin/env bash
# `vantorel-tilt analyze` end to end on files ffmpeg generates: the slopes of
# white and pink noise, a tilt seen as a change of slope, the JSON form, and
# the files that cannot be analysed (each said, the others still analysed).
#
#   check-cli-analyze.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"
slope() { "$tool" analyze "$1" | awk '/slope/ { print $2 }'; }

ff -f lavfi -i "anoisesrc=color=white:sample_rate=48000:duration=20:seed=2:amplitude=0.25" -ac 2 white.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=20:seed=1:amplitude=0.25" pink.wav
ff -f lavfi -i "sine=frequency=1000:sample_rate=32000:duration=2" low-rate.wav
ff -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=0.1" short.wav
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=48000" -t 2 silent.wav

# White noise rises 3 dB an octave in bands of constant relative width; pink is flat.
white="$(slope white.wav)"; pink="$(slope pink.wav)"
near "$white" 3.01 0.1 || fail "white noise slope $white, not +3.01 dB/octave"
near "$pink" 0 0.3 || fail "pink noise slope $pink, not 0 dB/octave"
echo "slopes: white noise $white, pink noise $pink dB/octave"

# A tilt upward raises the slope.
"$tool" pink.wav bright.wav --amount-percent 10 --quiet
bright="$(slope bright.wav)"
awk -v a="$bright" -v b="$pink" 'BEGIN { exit !(a > b + 1) }' || fail "+10 % tilt moved the slope from $pink to $bright only"
echo "tilted +10 %: slope $bright dB/octave"

# JSON: one object per file analysed.
json="$("$tool" analyze white.wav pink.wav --json)"
[ "$(grep -c '"slope_db_per_octave"' <<<"$json")" -eq 2 ] || fail "JSON for two files: $json"
grep -q '"band": "31.5"' <<<"$json" && grep -q '"band": "16k"' <<<"$json" || fail "JSON lacks the bands"

# The picture: one PNG for all the files.
"$tool" analyze white.wav pink.wav --plot balance.png >/dev/null
[ "$(head -c 8 balance.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "--plot wrote no PNG"
status=0; "$tool" analyze pink.wav --plot balance.jpg 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "analyze --plot to a .jpg: status $status"

# What cannot be analysed is said; the other files still are, and the status says something failed.
expect_refusal() {
    local file="$1" words="$2" status=0 out
    out="$("$tool" analyze pink.wav "$file" 2>err.txt)" || status=$?
    [ "$status" -eq 1 ] || fail "analyze $file: status $status, not 1"
    grep -q "$words" err.txt || fail "analyze $file says: $(cat err.txt)"
    grep -q "^pink.wav:" <<<"$out" || fail "analyze $file: the good file was not analysed"
}
expect_refusal low-rate.wav "too low to hold the bands"
expect_refusal short.wav "shorter than one analysis window"
expect_refusal silent.wav "holds no signal"
expect_refusal missing.wav "missing.wav"

status=0; "$tool" analyze pink.wav --amount 0.3 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "analyze took a render option (status $status)"
status=0; "$tool" analyze 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "analyze without files: status $status"
echo "ANALYZE OK"
