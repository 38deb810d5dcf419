#!/usr/bin/env bash
# How the tool writes its outputs, end to end: integer outputs rounded (no DC
# offset) and dithered at 16 bits the same on every run; --no-dither and
# --quality, with their refusals; the input's tags carried into WAV and FLAC.
#
#   check-cli-output.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"

# Exit status of a command line, with its message required when it fails.
status_of() {
    local got=0
    "$tool" "$@" >/dev/null 2>.message || got=$?
    if [[ $got != 0 && ! -s .message ]]; then fail "no message: $*"; fi
    echo "$got"
}

# A quiet float signal: a few steps of 16 bits, where truncation shows as a
# DC offset of half a step and rounding shows none.
ff -f lavfi -i "sine=frequency=997:sample_rate=48000:duration=2" -af "volume=-70dB" -c:a pcm_f32le quiet.wav
"$tool" quiet.wav flat32.wav --amount 0.5 --bits 32 --quiet
"$tool" quiet.wav rounded16.wav --amount 0.5 --bits 16 --no-dither --quiet
"$tool" quiet.wav dithered16.wav --amount 0.5 --bits 16 --quiet

# The mean difference between an integer output and the float one, in steps of 16 bits.
mean_error() {
    ff -i "$1" -i flat32.wav -filter_complex "[0:a][1:a]amerge=inputs=2,pan=mono|c0=c0-c1,astats=metadata=1:reset=0,ametadata=print:key=lavfi.astats.Overall.DC_offset:file=dc.txt" -f null -
    awk -F= '/DC_offset/ { dc = $2 } END { printf "%.4f\n", dc * 32768 }' dc.txt
}
for file in rounded16.wav dithered16.wav; do
    error="$(mean_error "$file")"
    echo "$file: error mean $error LSB"
    near "$error" 0 0.05 || fail "$file: error mean $error LSB (truncation gives -0.5)"
done

# Dither is the same on every run; --no-dither and 24 bits have none.
"$tool" quiet.wav again16.wav --amount 0.5 --bits 16 --quiet
cmp -s dithered16.wav again16.wav || fail "two renders of one file differ"
! cmp -s dithered16.wav rounded16.wav || fail "--no-dither changed nothing at 16 bits"
"$tool" quiet.wav plain24.wav --amount 0.5 --bits 24 --quiet
"$tool" quiet.wav undithered24.wav --amount 0.5 --bits 24 --no-dither --quiet
cmp -s plain24.wav undithered24.wav || fail "a 24-bit output was dithered"

# A batch renders on several threads: each file as alone, dither and all.
mkdir in
cp quiet.wav in/a.wav
ff -f lavfi -i "sine=frequency=300:sample_rate=44100:duration=1" -af "volume=-80dB" -c:a pcm_s16le in/b.wav
"$tool" in/a.wav in/b.wav -o batch --amount-percent 3 --bits 16 --quiet
for name in a.wav b.wav; do
    "$tool" "in/$name" "alone-$name" --amount-percent 3 --bits 16 --quiet
    cmp -s "batch/$name" "alone-$name" || fail "batch/$name differs from a render of $name alone"
done
echo "dither: the same on every run, in a batch too"

# --- lossy quality: 0 is the smallest file, 10 the best --------------------
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=3:seed=4:amplitude=0.3" -ac 2 noise.wav
for extension in ogg opus mp3; do
    "$tool" noise.wav "q0.$extension" --quality 0 --quiet
    "$tool" noise.wav "q10.$extension" --quality 10 --quiet
    small="$(stat -c %s "q0.$extension")"; large="$(stat -c %s "q10.$extension")"
    echo ".$extension: --quality 0 $small bytes, --quality 10 $large bytes"
    (( large > 2 * small )) || fail ".$extension: --quality 10 is not larger than --quality 0"
done

# Refused as usage mistakes, with nothing written.
for args in "noise.wav x.wav --quality 5" "noise.wav x.flac --quality 5" "noise.wav x.ogg --quality 11" \
            "noise.wav x.ogg --quality -1" "noise.wav x.ogg --quality 5.5" "noise.wav x.ogg --quality five" \
            "noise.wav x.ogg --quality" "noise.wav x.ogg --quality 3 --quality 4" "noise.wav x.wav --no-dither --no-dither" \
            "--print-response --quality 5" "--print-response --no-dither" "noise.wav -o lossless --quality 5"; do
    # shellcheck disable=SC2086
    [[ "$(status_of $args)" == 2 ]] || fail "not refused as a usage mistake: $args ($(cat .message))"
done
[[ ! -e x.wav && ! -e x.flac && ! -e x.ogg && ! -e lossless ]] || fail "a refused command line left an output"
[[ "$(status_of --quality 7 -- noise.wav q7.ogg)" == 0 ]] || fail "--quality before -- refused: $(cat .message)"
[[ "$(status_of noise.wav x.flac --quality 5; cat .message)" == *".ogg"* ]] || fail "the refusal does not name the lossy formats"

# --- tags: what the input carries, the output keeps ----------------------
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:a pcm_s16le \
   -metadata title="Tëst – title" -metadata artist="Some Artist" -metadata album="An Album" \
   -metadata date="2026" -metadata comment="Made for a test" tagged.wav
for output in tagged-out.wav tagged-out.flac; do
    "$tool" tagged.wav "$output" --amount-percent 5 --quiet
    tags="$(ffprobe -v error -show_entries format_tags -of default=nw=1 "$output")"
    for expected in "title=Tëst – title" "artist=Some Artist" "album=An Album" "date=2026" "comment=Made for a test"; do
        grep -qixF "TAG:$expected" <<<"$tags" || fail "$output lost \"$expected\": $tags"
    done
    # The input's encoder named the program that wrote it; this one did not.
    ! grep -qi "Lavf" <<<"$tags" || fail "$output claims ffmpeg wrote it: $tags"
done
echo "tags kept in WAV and FLAC"

echo "OUTPUT OK"
