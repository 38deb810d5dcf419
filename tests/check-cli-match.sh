#!/usr/bin/env bash
# `vantorel-tilt IN OUT --match REF` end to end, on pink noise that ffmpeg
# generates: a known tilt is found again, the output keeps the input's level,
# a change confined to the top octaves moves the output's slope onto the
# reference's, a slope beyond the range is reported at the limit, a file
# matched to itself stays flat, a low-rate reference is matched over the bands
# it holds, the settings carry over through --save-state to the same output
# bytes, and references that cannot be matched are refused with no output
# written, as are inputs and references too narrow for a slope, alone and in
# a batch.
#
#   check-cli-match.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"
rms() { ffmpeg -hide_banner -i "$1" -af astats=measure_overall=RMS_level:measure_perchannel=none -f null - 2>&1 \
            | awk '/RMS level dB/ { v = $NF } END { print v }'; }
# The chosen amount in percent, from the normalised value the tool prints.
chosen() { grep -o -- '--amount [0-9.]*' "$1" | awk '{ print $2 * 40 - 20 }'; }

ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=30:seed=1:amplitude=0.25" -ac 2 pink.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=30:seed=4:amplitude=0.25" pink-mono-44k.wav

# Known tilts, each recovered within 0.5 % of Tilt Amount, the algorithm too,
# with the output's level within 0.5 dB of the input's.
for case in "7.5 1000 classic" "-6 300 shelving" "15 100 classic"; do
    read -r percent centre algo <<<"$case"
    ref="ref-$percent-$algo.wav"
    "$tool" pink.wav "$ref" --amount-percent "$percent" --center-hz "$centre" --algo "$algo" --quiet
    "$tool" pink.wav out.wav -y --match "$ref" --quiet >match.txt
    found="$(chosen match.txt)"
    near "$found" "$percent" 0.5 || fail "matched a $percent % $algo tilt as $found %: $(cat match.txt)"
    grep -qi "Algorithm $algo" match.txt || fail "matched a $algo tilt with another algorithm: $(cat match.txt)"
    before="$(rms pink.wav)"; after="$(rms out.wav)"
    near "$after" "$before" 0.5 || fail "the output's level $after dB, the input's $before dB"
    echo "a $percent % $algo tilt: found $found %, level $before → $after dB"
done

# A file matched to itself is left flat, and the report says a tilt would not help.
"$tool" pink.wav self.wav --match pink.wav --quiet >match.txt
near "$(chosen match.txt)" 0 0.01 || fail "matching a file to itself: $(cat match.txt)"
grep -q "negligible: left flat" match.txt || fail "matching a file to itself: $(cat match.txt)"

# Changes confined to the top octaves, where pink noise holds a few percent
# of its power, still move the output's slope (as analyze reads it) onto the
# reference's.
slope() { "$tool" analyze "$1" | awk '/slope/ { print $2 }'; }
for shelf in "highshelf=f=8000:g=-6" "treble=f=10000:g=4"; do
    ff -i pink.wav -af "$shelf" shelved.wav
    "$tool" pink.wav out.wav -y --match shelved.wav --quiet >match.txt
    wanted="$(slope shelved.wav)"; got="$(slope out.wav)"
    near "$got" "$wanted" 0.15 || fail "matched to a $shelf reference of slope $wanted, the output's is $got: $(cat match.txt)"
    echo "$shelf: reference slope $wanted, output $got dB/octave (input $(slope pink.wav))"
done

# A slope beyond what ±20 % reaches: the amount stays at the limit, and the report says so.
"$tool" pink.wav steep.wav --amount-percent 20 --center-hz 1000 --bits 32 --quiet
"$tool" steep.wav steeper.wav --amount-percent 20 --center-hz 1000 --bits 32 --quiet
"$tool" pink.wav out.wav -y --match steeper.wav --quiet >match.txt
near "$(chosen match.txt)" 20 0.001 && grep -q "at its limit" match.txt || fail "a slope beyond the range: $(cat match.txt)"

# A reference at a low rate is matched over the bands it holds, the others named.
ff -i ref-7.5-classic.wav -ar 32000 ref-32k.wav
"$tool" pink.wav out.wav -y --match ref-32k.wav --quiet >match.txt
near "$(chosen match.txt)" 7.5 0.5 && grep -q "left out .*: 16k Hz" match.txt || fail "a 32 kHz reference: $(cat match.txt)"

# Mono against stereo, 44.1 kHz against 48 kHz.
"$tool" pink-mono-44k.wav mono-out.wav --match ref-7.5-classic.wav --quiet >match.txt || fail "mono 44.1 kHz against stereo 48 kHz"
near "$(chosen match.txt)" 7.5 0.5 || fail "mono 44.1 kHz against stereo 48 kHz: $(cat match.txt)"

# The choice carried over: --save-state writes what --state applies.
"$tool" pink.wav out.wav -y --match ref-7.5-classic.wav --save-state chosen.xml --quiet >match.txt
grep -q '^<settings amount="0.68' chosen.xml || fail "saved settings: $(cat chosen.xml)"
shown="$(sed -n 's/^Matched [^:]*: \(.*\) (--amount.*/\1/p' match.txt)"
"$tool" pink.wav again.wav --state chosen.xml 2>applied.txt
grep -qF "$shown" applied.txt || fail "--state applied $(cat applied.txt), the match chose $shown"
# ... and renders the same bytes, Classic and Shelving alike: the exact
# choice travels beside the four decimals hosts read.
cmp out.wav again.wav || fail "the saved settings render otherwise than the match they saved"
"$tool" pink.wav shelved-match.wav --match ref--6-shelving.wav --save-state shelved.xml --quiet >/dev/null
"$tool" pink.wav shelved-again.wav --state shelved.xml --quiet
cmp shelved-match.wav shelved-again.wav || fail "the saved Shelving settings render otherwise than the match they saved"

# References that cannot be matched: a message, status 1, no output. A
# reference made at 1 kHz holds only the bands below 500 Hz, where an input of
# nothing but highs holds none above its noise floor.
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=48000" -t 2 silent.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=0.0003" click.wav
ff -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=2" -af "afade=t=in:d=0.2,afade=t=out:st=1.8:d=0.2" sine.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=1000:duration=5:seed=2:amplitude=0.25" lows.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=3:seed=3:amplitude=0.25" \
    -af "highpass=f=3000,highpass=f=3000,highpass=f=3000,highpass=f=3000" -c:a pcm_f32le highs.wav
# A held chord and 10 ms at 8 kHz are analysed, but carry no slope: as
# reference or as input, each is refused in one line that names it.
ff -f lavfi -i "aevalsrc='0.2*(sin(2*PI*440*t)+sin(2*PI*554.37*t)+sin(2*PI*659.26*t))':s=48000:d=3" \
    -af "afade=t=in:d=0.3,afade=t=out:st=2.7:d=0.3" chord.wav
ff -f lavfi -i "anoisesrc=color=white:sample_rate=8000:duration=0.01:seed=3:amplitude=0.25" click-8k.wav
for case in "pink.wav|silent.wav|$work/silent.wav: it holds no signal" \
            "pink.wav|click.wav|$work/click.wav: no slope: too few bands (0 from 50 Hz up are measured;" \
            "pink.wav|sine.wav|$work/sine.wav: no slope: too few bands (1 from 50 Hz up is measured, 1 kHz;" \
            "pink.wav|chord.wav|$work/chord.wav: no slope: too few bands (3 from 50 Hz up are measured, 400 Hz to 630 Hz;" \
            "chord.wav|pink.wav|$work/chord.wav: no slope: too few bands (3 from 50 Hz up are measured, 400 Hz to 630 Hz;" \
            "pink.wav|click-8k.wav|$work/click-8k.wav: no slope: too narrow a range (the 6 bands from 50 Hz up that are measured span only 1.7 octaves" \
            "click-8k.wav|pink.wav|$work/click-8k.wav: no slope: too narrow a range (the 6 bands from 50 Hz up that are measured span only 1.7 octaves" \
            "highs.wav|lows.wav|highs.wav and lows.wav have no slope in common: too few bands (0 from 50 Hz up are held by both;"; do
    IFS='|' read -r in ref words <<<"$case"; status=0
    "$tool" "$in" refused.wav --match "$ref" 2>err.txt >/dev/null || status=$?
    [ "$status" -eq 1 ] || fail "$in --match $ref: status $status"
    [ "$(wc -l <err.txt)" -eq 1 ] && grep -qF "vantorel-tilt: cannot match: $words" err.txt || fail "$in --match $ref says: $(cat err.txt)"
    [ ! -e refused.wav ] || fail "$in --match $ref wrote an output"
done

# A batch refuses such a reference once, before anything is written.
status=0; "$tool" pink.wav pink-mono-44k.wav -o batch --match chord.wav 2>err.txt >/dev/null || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -qF "cannot match: $work/chord.wav: no slope: too few bands" err.txt \
    || fail "a batch matched to chord.wav: status $status, $(cat err.txt)"
[ -z "$(ls -A batch 2>/dev/null)" ] || fail "a batch matched to chord.wav wrote $(ls batch)"

status=0; "$tool" pink.wav x.wav --match ref-7.5-classic.wav --amount 0.6 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "--match with --amount: status $status"

# --dry-run: the same choice and the same saved settings, and no audio written.
"$tool" pink.wav out.wav -y --match ref-7.5-classic.wav --save-state rendered.xml --quiet >rendered.txt
rm -f out.wav
"$tool" pink.wav --match ref-7.5-classic.wav --dry-run --save-state dry.xml --quiet >dry.txt
cmp -s rendered.txt dry.txt || fail "--dry-run chose otherwise: $(diff rendered.txt dry.txt)"
# The documents differ only in the time they were written.
undated() { sed 's/ date_modified="[^"]*"//' "$1"; }
[ "$(undated rendered.xml)" = "$(undated dry.xml)" ] || fail "--dry-run saved other settings: $(diff rendered.xml dry.xml)"
[ ! -e out.wav ] || fail "--dry-run wrote audio"
for mistake in "pink.wav out.wav --match ref-7.5-classic.wav --dry-run" "pink.wav --dry-run" \
               "pink.wav --match ref-7.5-classic.wav --dry-run --bits 16" "pink.wav --match ref-7.5-classic.wav --dry-run -o d"; do
    status=0
    # shellcheck disable=SC2086
    "$tool" $mistake 2>/dev/null || status=$?
    [ "$status" -eq 2 ] || fail "$mistake: status $status"
done
echo "MATCH OK"
