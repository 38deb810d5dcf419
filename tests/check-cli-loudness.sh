#!/usr/bin/env bash
# `vantorel-tilt IN OUT --keep-loudness` end to end: the output's integrated
# loudness, measured by an independent meter (ffmpeg's ebur128 filter), lands
# within 0.1 LU of the input's for tilts both ways and with --match; a gain that lifts the true peak past full scale is said, and
# clipped samples of an integer output are counted; a silent input gets no
# gain.
#
#   check-cli-loudness.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"
# ffmpeg's ebur128 filter, its integrated loudness to three decimals.
lufs() { ffmpeg -hide_banner -nostats -i "$1" -af ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I -f null - 2>&1 \
             | awk -F= '/lavfi.r128.I=/ { v = $NF } END { print v }'; }

ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=20:seed=1:amplitude=0.2" -ac 2 pink.wav
input="$(lufs pink.wav)"

for settings in "--amount-percent 12 --center-hz 100" "--amount-percent -15 --center-hz 5000 --algo shelving" \
                "--amount-percent 6 --center-hz 20000"; do
    # shellcheck disable=SC2086
    "$tool" pink.wav out.wav $settings --keep-loudness --quiet --bits 32 -y >report.txt
    output="$(lufs out.wav)"
    near "$output" "$input" 0.1 || fail "$settings: output $output LUFS, input $input LUFS: $(cat report.txt)"
    grep -q "Loudness kept: input .* LUFS, true peak .* dBTP; tilted .* LUFS; gain .* dB" report.txt \
        || fail "$settings: the report says $(cat report.txt)"
    echo "$settings: input $input LUFS, output $output LUFS"
done

# Sparse material, where the gain moves blocks across the gates: a short
# sound with sharp attacks, and bursts so quiet that some blocks sit near the
# -70 LUFS gate. The gain is found with the gating as it falls after it.
ff -f lavfi -i "aevalsrc=exprs='(random(0)*2-1)*exp(-40*mod(t\,0.3))*0.5':s=48000:d=0.6" -ac 2 shutter.wav
ff -f lavfi -i "aevalsrc=exprs='(random(0)*2-1)*lt(mod(t\,1.5)\,0.06)*exp(-20*mod(t\,1.5))*0.002':s=44100:d=6" sparse.wav
for case in "shutter.wav --amount-percent -20 --center-hz 300" "shutter.wav --amount-percent 20 --center-hz 1000 --algo shelving" \
            "sparse.wav --amount-percent -20 --center-hz 20000" "sparse.wav --amount-percent 20 --center-hz 20"; do
    read -r file settings <<<"$case"
    # shellcheck disable=SC2086
    "$tool" "$file" sparse-out.wav $settings --keep-loudness --quiet --bits 32 -y >report.txt
    wanted="$(lufs "$file")"; got="$(lufs sparse-out.wav)"
    near "$got" "$wanted" 0.1 || fail "$case: output $got LUFS, input $wanted LUFS: $(cat report.txt)"
    # The loudness said for the output is what the output measures.
    said="$(sed -n 's/.*output as written \(-*[0-9.]*\) LUFS.*/\1/p' report.txt)"
    near "$said" "$got" 0.1 || fail "$case: says the output is at $said LUFS, it measures $got LUFS"
    echo "$case: input $wanted LUFS, output $got LUFS"
done

# With --match: the loudness is kept whatever centre the match chose.
"$tool" pink.wav ref.wav --amount-percent 10 --center-hz 2000 --quiet
"$tool" pink.wav matched.wav --match ref.wav --keep-loudness --quiet --bits 32 >report.txt
near "$(lufs matched.wav)" "$input" 0.1 || fail "--match --keep-loudness: $(lufs matched.wav) LUFS"

# A loud input whose tilt takes loudness away gets its peaks lifted past full
# scale: said, and the 16-bit output's clipped samples counted.
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=10:seed=3:amplitude=0.9" -ac 2 -c:a pcm_s16le loud.wav
"$tool" loud.wav loud-out.wav --amount-percent -20 --center-hz 20000 --keep-loudness >report.txt 2>err.txt
grep -q "above full scale" report.txt || fail "no word of the true peak above full scale: $(cat report.txt)"
grep -q "samples exceeded full scale and were clipped (.*); --bits 32 keeps them$" err.txt || fail "no count of clipped samples: $(cat err.txt)"
# The remedy named is one OUT's format can take: --bits is refused for Opus.
"$tool" loud.wav loud-out.opus --amount-percent -20 --center-hz 20000 --keep-loudness >/dev/null 2>err.txt
grep -q "were clipped (.*); Ogg Opus cannot keep them; a .wav output with --bits 32 does$" err.txt \
    || fail "the clipping advice for an Opus output: $(cat err.txt)"
# Clipping takes loudness away: what is said for the output is measured on
# the clipped samples, not worked out from the tilted ones.
said="$(sed -n 's/.*output as written \(-*[0-9.]*\) LUFS.*/\1/p' report.txt)"
near "$said" "$(lufs loud-out.wav)" 0.1 || fail "clipped: says $said LUFS, the output measures $(lufs loud-out.wav) LUFS"

# Silence has no loudness to keep.
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=48000" -t 2 silent.wav
"$tool" silent.wav silent-out.wav --amount-percent 10 --keep-loudness 2>err.txt >/dev/null
grep -q "too quiet to measure" err.txt || fail "silence: $(cat err.txt)"
echo "LOUDNESS OK"
