#!/usr/bin/env bash
# How the tool writes its outputs, end to end: integer outputs rounded (no DC
# offset) and dithered at 16 bits the same on every run; --no-dither and
# --quality, with their refusals; the input's tags carried from every input
# format into every output format that holds them; a depth or a rate an
# output format cannot take converted, and said.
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
            "--print-response --quality 5" "--print-response --no-dither" "noise.wav -o lossless --quality 5" \
            "noise.wav x.txt" "noise.wav x.ogg --bits 16" "noise.wav x.mp3 --bits=24" "noise.wav -o lossless --to ogg --bits 16" \
            "noise.wav -o lossless --to txt"; do
    # shellcheck disable=SC2086
    [[ "$(status_of $args)" == 2 ]] || fail "not refused as a usage mistake: $args ($(cat .message))"
done
[[ ! -e x.wav && ! -e x.flac && ! -e x.ogg && ! -e lossless ]] || fail "a refused command line left an output"
[[ "$(status_of --quality 7 -- noise.wav q7.ogg)" == 0 ]] || fail "--quality before -- refused: $(cat .message)"
[[ "$(status_of noise.wav x.flac --quality 5; cat .message)" == *".ogg"* ]] || fail "the refusal does not name the lossy formats"

# --- tags: what the input carries, the output keeps ----------------------
# ffmpeg writes a comment as a Vorbis DESCRIPTION and as an ID3 comment frame,
# as most taggers do; every input format brings all five texts, and each
# output keeps those its format holds (AIFF's text chunks: no album or date).
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=1" -c:a pcm_s16le \
   -metadata title="Tëst – title" -metadata artist="Some Artist" -metadata album="An Album" \
   -metadata date="2026" -metadata comment="Made for a test" tagged.wav
for input in flac ogg mp3 opus; do
    ff -i tagged.wav -map_metadata 0 "tagged.$input"
done
all=("title=Tëst – title" "artist=Some Artist" "album=An Album" "date=2026" "comment=Made for a test")
for input in wav flac ogg mp3 opus; do
    for output in wav flac ogg aiff; do
        expected=("${all[@]}")
        # AIFF holds the artist in its author chunk, which ffprobe calls so.
        [[ $output == aiff ]] && expected=("title=Tëst – title" "author=Some Artist" "comment=Made for a test")
        "$tool" "tagged.$input" "from-$input.$output" --amount-percent 5 --quiet
        tags="$(ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 "from-$input.$output")"
        for tag in "${expected[@]}"; do
            grep -qixF "TAG:$tag" <<<"$tags" || fail "$input to $output lost \"$tag\": $tags"
        done
        # The input's encoder named the program that wrote it; this one did not.
        ! grep -qi "Lavf\|Lavc" <<<"$tags" || fail "$input to $output claims ffmpeg wrote it: $tags"
    done
done
echo "tags kept from every input format in WAV, FLAC, Ogg and AIFF"

# --- what a format cannot store is converted, and said --------------------
ff -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=2" -af "volume=-6dB" -c:a pcm_f32le cd-float.wav
"$tool" cd-float.wav to24.flac --amount 0.5 2>note.txt || fail "a float input into FLAC was refused: $(cat note.txt)"
[[ "$(ffprobe -v error -show_entries stream=bits_per_raw_sample -of csv=p=0 to24.flac)" == 24 ]] || fail "float into FLAC is not 24-bit"
grep -q "24-bit" note.txt || fail "no note says FLAC got 24 bits: $(cat note.txt)"
"$tool" cd-float.wav to48k.opus --amount 0.5 2>note.txt || fail "44.1 kHz into Opus was refused: $(cat note.txt)"
[[ "$(ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 to48k.opus)" == 48000 ]] || fail "Opus is not at 48 kHz"
grep -q "48 kHz" note.txt || fail "no note says Opus was resampled: $(cat note.txt)"
# The resampled tone keeps its pitch and its level (flat tilt): a narrow
# band-pass at 1 kHz reads the same peak in both.
peak_at_1k() {
    ff -i "$1" -af "bandpass=f=1000:width_type=q:w=10,astats=metadata=1,ametadata=print:key=lavfi.astats.Overall.Peak_level:file=peak.txt" -f null -
    awk -F= '/Peak_level/ { p = $2 } END { print p }' peak.txt
}
before="$(peak_at_1k cd-float.wav)"; after="$(peak_at_1k to48k.opus)"
near "$after" "$before" 0.5 || fail "the 1 kHz tone through Opus peaks at $after dBFS, not $before"
"$tool" cd-float.wav quiet-note.flac --amount 0.5 --quiet 2>note.txt
[[ ! -s note.txt ]] || fail "--quiet still says: $(cat note.txt)"
echo "float into FLAC: 24-bit; 44.1 kHz into Opus: 48 kHz, 1 kHz at $after dBFS (input $before)"

echo "OUTPUT OK"
