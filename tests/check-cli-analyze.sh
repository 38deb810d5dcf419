#!/usr/bin/env bash
# `vantorel-tilt analyze` end to end on files ffmpeg generates: the slopes of
# white and pink noise, a tilt seen as a change of slope, a short burst read
# alike whichever way round and however much silence surrounds it, short and
# low-rate files measured with the bands they cannot show named, the range
# each slope was fitted over, the difference from the first file over the
# bands both hold, files too narrow for a slope shown without one, the JSON
# form, the plot, and the files that cannot be analysed (each said, the
# others still analysed).
#
#   check-cli-analyze.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"
slope() { "$tool" analyze "$1" | awk '/slope/ { print $2 }'; }

ff -f lavfi -i "anoisesrc=color=white:sample_rate=48000:duration=20:seed=2:amplitude=0.25" -ac 2 white.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=20:seed=1:amplitude=0.25" pink.wav
ff -f lavfi -i "anoisesrc=color=white:sample_rate=32000:duration=5:seed=3:amplitude=0.25" low-rate.wav
ff -f lavfi -i "anoisesrc=color=white:sample_rate=48000:duration=0.1:seed=3:amplitude=0.25" short.wav
ff -f lavfi -i "anoisesrc=color=white:sample_rate=48000:duration=0.0003:seed=3:amplitude=0.25" click.wav
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=48000" -t 2 silent.wav
# A held chord of three sines: its power lies in three bands.
ff -f lavfi -i "aevalsrc='0.2*(sin(2*PI*440*t)+sin(2*PI*554.37*t)+sin(2*PI*659.26*t))':s=48000:d=3" \
    -af "afade=t=in:d=0.3,afade=t=out:st=2.7:d=0.3" chord.wav
# 10 ms at 8 kHz resolves only the bands from 1 kHz, and holds none above 3.15 kHz.
ff -f lavfi -i "anoisesrc=color=white:sample_rate=8000:duration=0.01:seed=3:amplitude=0.25" click-8k.wav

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

# A pluck of 1.09 s: a click of noise dying in tens of milliseconds over a
# ringing 160 Hz tone. Its attack holds the highs; the slope is the same
# whichever way round it plays and however much silence surrounds it.
ff -f lavfi -i "aevalsrc='0.5*exp(-t/0.02)*(2*random(0)-1)+0.5*exp(-t/0.3)*sin(2*PI*160*t)':s=48000:d=1.09" burst.wav
ff -i burst.wav -af areverse burst-reversed.wav
ff -i burst.wav -af "adelay=500:all=1,apad=pad_dur=0.5" burst-padded.wav
as_is="$(slope burst.wav)"; reversed="$(slope burst-reversed.wav)"; padded="$(slope burst-padded.wav)"
near "$reversed" "$as_is" 0.2 && near "$padded" "$as_is" 0.2 \
    || fail "a burst reads $as_is as it is, $reversed reversed, $padded with silence around it"
echo "burst: slope $as_is as it is, $reversed reversed, $padded padded dB/octave"

# Short and low-rate files are measured with what they hold; the bands they
# cannot show are named, and the slope runs over the others.
out="$("$tool" analyze short.wav)"
grep -Eq '^ +80 Hz .*too short to resolve' <<<"$out" && grep -Eq '^ +100 Hz +-?[0-9.]+ dB$' <<<"$out" \
    && grep -q "left out of the fit: 50 to 80 Hz (too short to resolve)" <<<"$out" || fail "a 0.1 s file: $out"
near "$(awk '/slope/ { print $2 }' <<<"$out")" 3.01 0.6 || fail "a 0.1 s file of white noise: $out"
out="$("$tool" analyze low-rate.wav)"
grep -Eq '^ +16k Hz +- +above the band limit' <<<"$out" && grep -q "(25 bands" <<<"$out" || fail "a 32 kHz file: $out"
near "$(awk '/slope/ { print $2 }' <<<"$out")" 3.01 0.15 || fail "a 32 kHz file of white noise: $out"
json="$("$tool" analyze low-rate.wav --json)"
grep -q '"left_out_of_slope": \[ *"16k" *]' <<<"$(tr -d '\r\n' <<<"$json")" && grep -q '"state": "above_band_limit"' <<<"$json" \
    || fail "JSON of a 32 kHz file: $json"

# The headline names the range its slope was fitted over, in text and JSON.
for case in "white.wav|50 Hz to 16 kHz|26|50|16k" "short.wav|100 Hz to 16 kHz|23|100|16k" \
            "low-rate.wav|50 Hz to 12.5 kHz|25|50|12.5k"; do
    IFS='|' read -r file range bands from to <<<"$case"
    out="$("$tool" analyze "$file")"
    grep -Eq "^  slope [-+][0-9.]+ dB/octave from $range \($bands bands\)$" <<<"$out" || fail "$file's headline: $out"
    json="$("$tool" analyze "$file" --json)"
    grep -q "\"slope_bands\": $bands," <<<"$json" && grep -q "\"slope_from_band\": \"$from\"" <<<"$json" \
        && grep -q "\"slope_to_band\": \"$to\"" <<<"$json" && grep -q '"no_slope_reason": null' <<<"$json" \
        || fail "$file's fitted range in JSON: $json"
done

# Several files: each after the first shows its difference from the first.
out="$("$tool" analyze white.wav pink.wav)"
difference="$(sed -n 's/^  slope difference \([-+][0-9.]*\) dB\/octave against white.wav, over the 26 bands both hold, 50 Hz to 16 kHz$/\1/p' <<<"$out")"
near "$difference" "$(awk -v p="$pink" -v w="$white" 'BEGIN { print p - w }')" 0.011 \
    || fail "the slope difference of pink from white: $out"
grep -Eq '^ +1k Hz +-?[0-9.]+ dB +[-+][0-9.]+ dB$' <<<"$out" || fail "no difference column: $out"
[ "$(grep -c 'against' <<<"$out")" -eq 1 ] || fail "the first file is compared with itself: $out"
json="$("$tool" analyze white.wav pink.wav --json)"
[ "$(grep -c '"slope_difference_db_per_octave"' <<<"$json")" -eq 1 ] && [ "$(grep -c '"difference_db"' <<<"$json")" -eq 28 ] \
    || fail "JSON differences: $json"

# The slopes are compared over the bands both files hold: a dark mix and
# the same resampled to 8 kHz read slopes about 2 dB/octave apart over their
# own bands (the 8 kHz copy lacks the falling highs), and the same slope
# over the 19 bands both hold.
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=20:seed=5:amplitude=0.25" \
    -af "bass=g=6:f=100,lowpass=f=5000,lowpass=f=10000" -ac 2 music.wav
ff -i music.wav -ar 8000 music-8k.wav
music="$(slope music.wav)"; music8k="$(slope music-8k.wav)"
awk -v a="$music" -v b="$music8k" 'BEGIN { exit !(b - a > 1) }' || fail "the mix reads $music at 48 kHz, $music8k at 8 kHz"
for order in "music.wav music-8k.wav" "music-8k.wav music.wav"; do
    read -r first second <<<"$order"
    out="$("$tool" analyze "$first" "$second")"
    difference="$(sed -n "s/^  slope difference \([-+][0-9.]*\) dB\/octave against $first, over the 19 bands both hold, 50 Hz to 3.15 kHz$/\1/p" <<<"$out")"
    near "$difference" 0 0.1 || fail "$second against $first: $out"
    json="$(tr -d '\r\n' <<<"$("$tool" analyze "$first" "$second" --json)")"
    difference="$(grep -o '"slope_difference_db_per_octave": [-0-9.e]*' <<<"$json" | awk '{ print $2 }')"
    near "$difference" 0 0.1 && grep -q '"slope_difference_bands": 19, *"slope_difference_from_band": "50", *"slope_difference_to_band": "3.15k", *"no_slope_difference_reason": null' <<<"$json" \
        || fail "JSON of $second against $first: $json"
done
echo "a mix at 48 kHz and at 8 kHz: slopes $music and $music8k dB/octave, $(printf '%+.2f' "$difference") apart over the bands both hold"

# Too few bands, or too narrow a range, for a slope: the file is analysed
# (its bands shown, status 0) without one, and says why; so is its
# difference from a file that has one.
for case in "chord.wav|too few bands (3 from 50 Hz up are measured, 400 Hz to 630 Hz;|3" \
            "click-8k.wav|too narrow a range (the 6 bands from 50 Hz up that are measured span only 1.7 octaves, 1 kHz to 3.15 kHz;|6" \
            "click.wav|too few bands (0 from 50 Hz up are measured;|0"; do
    IFS='|' read -r file reason bands <<<"$case"
    status=0; out="$("$tool" analyze pink.wav "$file" 2>err.txt)" || status=$?
    [ "$status" -eq 0 ] && [ ! -s err.txt ] || fail "analyze $file: status $status, $(cat err.txt)"
    grep -qF "  no slope: $reason" <<<"$out" || fail "analyze $file says: $out"
    [ "$(grep -c '^  slope ' <<<"$out")" -eq 1 ] || fail "analyze $file shows a slope: $out"
    # pink.wav holds every band, so the two share this file's.
    grep -qF "  no slope difference against pink.wav: ${reason/measured/held by both}" <<<"$out" || fail "$file's difference: $out"
    [ "$(sed -n "/^$file:/,\$p" <<<"$out" | grep -Ec '^ +[0-9.]+k? Hz ')" -eq 28 ] || fail "analyze $file: no band table: $out"
    json="$(tr -d '\r\n' <<<"$("$tool" analyze pink.wav "$file" --json)")"
    grep -q '"slope_db_per_octave": null, *"fit_level_at_1khz_db": null, *"slope_bands": '"$bands"',' <<<"$json" \
        && grep -qF "\"no_slope_reason\": \"$reason" <<<"$json" && grep -q '"slope_difference_db_per_octave": null' <<<"$json" \
        || fail "JSON of $file: $json"
done
out="$("$tool" analyze click-8k.wav pink.wav)"
grep -q "^  no slope difference against click-8k.wav: too narrow a range (the 6 bands from 50 Hz up that are held by both" <<<"$out" \
    || fail "a slope difference from a file without one: $out"
"$tool" analyze pink.wav chord.wav click.wav --plot no-slope.png >/dev/null
[ "$(head -c 8 no-slope.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "--plot of files without a slope wrote no PNG"
# Clips shorter than a second say their length in milliseconds, not "0.0 s".
grep -q "^click-8k.wav: 8000 Hz, mono, 10.0 ms$" <<<"$("$tool" analyze click-8k.wav)" \
    || fail "a 10 ms clip's length: $("$tool" analyze click-8k.wav | head -1)"
echo "no slope for a chord, a 10 ms click at 8 kHz, a 0.3 ms click"

# JSON: one object per file analysed.
json="$("$tool" analyze white.wav pink.wav --json)"
[ "$(grep -c '"slope_db_per_octave"' <<<"$json")" -eq 2 ] || fail "JSON for two files: $json"
grep -q '"band": "31.5"' <<<"$json" && grep -q '"band": "16k"' <<<"$json" || fail "JSON lacks the bands"

# The picture: one PNG for all the files.
"$tool" analyze white.wav pink.wav --plot balance.png >/dev/null
[ "$(head -c 8 balance.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "--plot wrote no PNG"
files=(); for i in $(seq 1 12); do
    ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=1:seed=$i:amplitude=0.25" -af "treble=g=$((i - 6))" "take-$i.wav"
    files+=("take-$i.wav")
done
"$tool" analyze "${files[@]}" short.wav --plot twelve.png >/dev/null
[ "$(head -c 8 twelve.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "--plot of 13 files wrote no PNG"
[ -z "${KEEP_PLOT:-}" ] || cp twelve.png "$KEEP_PLOT"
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
expect_refusal silent.wav "holds no signal"
expect_refusal missing.wav "missing.wav"

status=0; "$tool" analyze pink.wav --amount 0.3 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "analyze took a render option (status $status)"
status=0; "$tool" analyze 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "analyze without files: status $status"
echo "ANALYZE OK"
