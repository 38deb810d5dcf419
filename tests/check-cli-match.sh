#!/usr/bin/env bash
# `vantorel-tilt IN OUT --match REF` end to end, on pink noise that ffmpeg
# generates: a known tilt is found again, the output keeps the input's level,
# a change confined to the top octaves moves the output's slope onto the
# reference's, a slope beyond the range is reported at the limit, a file
# matched to itself stays flat, a low-rate reference is matched over the bands
# it holds, the settings carry over through --save-state, and references that
# cannot be matched are refused with no output written.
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
    "$tool" pink.wav out.wav --match "$ref" --quiet >match.txt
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
    "$tool" pink.wav out.wav --match shelved.wav --quiet >match.txt
    wanted="$(slope shelved.wav)"; got="$(slope out.wav)"
    near "$got" "$wanted" 0.15 || fail "matched to a $shelf reference of slope $wanted, the output's is $got: $(cat match.txt)"
    echo "$shelf: reference slope $wanted, output $got dB/octave (input $(slope pink.wav))"
done

# A slope beyond what ±20 % reaches: the amount stays at the limit, and the report says so.
"$tool" pink.wav steep.wav --amount-percent 20 --center-hz 1000 --bits 32 --quiet
"$tool" steep.wav steeper.wav --amount-percent 20 --center-hz 1000 --bits 32 --quiet
"$tool" pink.wav out.wav --match steeper.wav --quiet >match.txt
near "$(chosen match.txt)" 20 0.001 && grep -q "at its limit" match.txt || fail "a slope beyond the range: $(cat match.txt)"

# A reference at a low rate is matched over the bands it holds, the others named.
ff -i ref-7.5-classic.wav -ar 32000 ref-32k.wav
"$tool" pink.wav out.wav --match ref-32k.wav --quiet >match.txt
near "$(chosen match.txt)" 7.5 0.5 && grep -q "left out .*: 16k Hz" match.txt || fail "a 32 kHz reference: $(cat match.txt)"

# Mono against stereo, 44.1 kHz against 48 kHz.
"$tool" pink-mono-44k.wav mono-out.wav --match ref-7.5-classic.wav --quiet >match.txt || fail "mono 44.1 kHz against stereo 48 kHz"
near "$(chosen match.txt)" 7.5 0.5 || fail "mono 44.1 kHz against stereo 48 kHz: $(cat match.txt)"

# The choice carried over: --save-state writes what --state applies.
"$tool" pink.wav out.wav --match ref-7.5-classic.wav --save-state chosen.xml --quiet >match.txt
grep -q '^<settings amount="0.68' chosen.xml || fail "saved settings: $(cat chosen.xml)"
shown="$(sed -n 's/^Matched [^:]*: \(.*\) (--amount.*/\1/p' match.txt)"
"$tool" pink.wav again.wav --state chosen.xml 2>applied.txt
grep -qF "$shown" applied.txt || fail "--state applied $(cat applied.txt), the match chose $shown"

# References that cannot be matched: a message, status 1, no output. A
# reference made at 1 kHz holds only the bands below 500 Hz, where an input of
# nothing but highs holds none above its noise floor.
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=48000" -t 2 silent.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=0.0003" click.wav
ff -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=2" -af "afade=t=in:d=0.2,afade=t=out:st=1.8:d=0.2" sine.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=1000:duration=5:seed=2:amplitude=0.25" lows.wav
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=3:seed=3:amplitude=0.25" \
    -af "highpass=f=3000,highpass=f=3000,highpass=f=3000,highpass=f=3000" -c:a pcm_f32le highs.wav
for case in "pink.wav|silent.wav|holds no signal" "pink.wav|click.wav|too few bands for a slope" \
            "pink.wav|sine.wav|too few bands for a slope" "highs.wav|lows.wav|too few bands in common"; do
    IFS='|' read -r in ref words <<<"$case"; status=0
    "$tool" "$in" refused.wav --match "$ref" 2>err.txt >/dev/null || status=$?
    [ "$status" -eq 1 ] || fail "$in --match $ref: status $status"
    grep -q "$words" err.txt || fail "$in --match $ref says: $(cat err.txt)"
    [ ! -e refused.wav ] || fail "$in --match $ref wrote an output"
done

status=0; "$tool" pink.wav x.wav --match ref-7.5-classic.wav --amount 0.6 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "--match with --amount: status $status"

# --dry-run: the same choice and the same saved settings, and no audio written.
"$tool" pink.wav out.wav --match ref-7.5-classic.wav --save-state rendered.xml --quiet >rendered.txt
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
