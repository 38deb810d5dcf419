#!/usr/bin/env bash
# The tool among other tools, with the habits of GNU tools, sox and ffmpeg:
# --name=value for every long option; an existing file replaced only with -y,
# the refusal naming the files before any work; every usage mistake in one
# line with the pointer to --help and status 2; `-` for standard input and
# output in pipelines with ffmpeg and lame, the audio the same as a file's.
#
#   check-cli-habits.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"

ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=4:seed=7:amplitude=0.3" -ac 2 -c:a pcm_s16le in.wav

# The samples of an audio file as 32-bit floats, whatever its container says
# about its length, for comparing a pipe's output with a file's.
samples() { ffmpeg -hide_banner -loglevel error -i "$1" -f f32le -c:a pcm_f32le - | sha256sum | cut -d' ' -f1; }

# --- --name=value is the same as --name value ------------------------------
"$tool" in.wav spaced.flac --amount-percent 7 --center-hz 900 --algo shelving --block 256 --quiet
"$tool" in.wav joined.flac --amount-percent=7 --center-hz=900 --algo=shelving --block=256 --quiet
cmp -s spaced.flac joined.flac || fail "--name=value renders differently from --name value"
"$tool" analyze --json=1 in.wav >/dev/null 2>err.txt && fail "--json=1 accepted"
grep -q "takes no value" err.txt || fail "a flag with a value: $(cat err.txt)"
echo "--name=value: the same render"

# --- usage mistakes: one line, the pointer to --help, status 2 --------------
for args in "in.wav x.txt" "in.wav x.ogg --bits=16" "in.wav x.wav --amount-percent=" "in.wav x.wav --quiet=yes" \
            "in.wav -o dir --to=txt" "in.wav x.wav --to flac" "in.wav - --to aiff" "- -o dir" \
            "in.wav - --print-response" "in.wav x.wav --frobnicate=1"; do
    status=0
    # shellcheck disable=SC2086
    "$tool" $args >/dev/null 2>err.txt || status=$?
    [[ $status == 2 ]] || fail "$args: status $status, not 2 ($(cat err.txt))"
    [[ "$(wc -l <err.txt)" == 2 ]] && [[ "$(tail -1 err.txt)" == "Try 'vantorel-tilt --help' for more information." ]] \
        || fail "$args: the mistake is not said in one line and a pointer: $(cat err.txt)"
done
[[ ! -e x.wav && ! -e x.txt && ! -e x.ogg && ! -e dir ]] || fail "a usage mistake left an output"
echo "usage mistakes: one line, status 2"

# --- an existing file is replaced only with -y --------------------------------
cp in.wav master.wav
cp in.wav keep.wav
status=0; "$tool" master.wav keep.wav --amount-percent 5 2>err.txt || status=$?
[[ $status == 1 ]] || fail "an existing OUT: status $status"
grep -q "keep.wav" err.txt && grep -q -- "-y" err.txt || fail "the refusal does not name the file and -y: $(cat err.txt)"
cmp -s keep.wav in.wav || fail "a refused run changed the existing OUT"
"$tool" master.wav keep.wav --amount-percent 5 --quiet -y || fail "-y did not allow replacing OUT"
! cmp -s keep.wav in.wav || fail "-y left the old OUT"

# The user's master in the output folder, not an input: kept as it is.
mkdir d1 out
cp in.wav d1/song.wav; ff -i in.wav d1/song.flac
cp in.wav out/song.wav
status=0; "$tool" d1/song.flac -o out --to wav 2>err.txt || status=$?
[[ $status == 1 ]] && grep -q "out/song.wav" err.txt || fail "a batch replaced a file in DIR: status $status, $(cat err.txt)"
cmp -s out/song.wav in.wav || fail "the master in DIR changed"
"$tool" d1/song.flac -o out --to wav --overwrite --quiet || fail "--overwrite did not allow the batch"

# A batch that would replace many: the first few named, and a count.
mkdir many many-out
for i in 1 2 3 4 5 6 7 8; do cp in.wav "many/$i.wav"; cp in.wav "many-out/$i.wav"; done
status=0; "$tool" many/*.wav -o many-out 2>err.txt || status=$?
[[ $status == 1 ]] && grep -q "and 3 more" err.txt && [[ "$(wc -l <err.txt)" == 1 ]] \
    || fail "eight existing outputs: status $status, $(cat err.txt)"

# --save-state and --plot are files like any other.
printf 'x' >state.xml; printf 'x' >plot.png
for args in "in.wav new.wav --save-state state.xml" "--print-response --plot plot.png"; do
    status=0
    # shellcheck disable=SC2086
    "$tool" $args >/dev/null 2>err.txt || status=$?
    [[ $status == 1 ]] || fail "$args replaced an existing file: status $status"
done
[[ "$(cat state.xml)" == x && "$(cat plot.png)" == x && ! -e new.wav ]] || fail "a refused run wrote something"
"$tool" --print-response --plot plot.png -y >/dev/null || fail "-y did not allow replacing the plot"
echo "existing files: replaced only with -y"

# --- pipes: - reads standard input, - writes standard output -------------------
"$tool" in.wav file.wav --amount-percent 3 --quiet
# ffmpeg writes a WAV of unknown length into a pipe; the tool reads it whole,
# without a word about a short file, and writes one the same way.
ffmpeg -hide_banner -loglevel error -i in.wav -f wav - | "$tool" - - --amount-percent 3 2>err.txt >piped.wav \
    || fail "a pipe through the tool failed: $(cat err.txt)"
[[ ! -s err.txt ]] || fail "a plain pipe render said: $(cat err.txt)"
[[ "$(samples piped.wav)" == "$(samples file.wav)" ]] || fail "the pipe's audio differs from the file's"
[[ "$(head -c 4 piped.wav)" == RIFF ]] || fail "standard output is not WAV"

# The pipeline a user writes: ffmpeg in, lame out.
ff -i in.wav in.m4a
ffmpeg -hide_banner -loglevel error -i in.m4a -f wav - | "$tool" - - --amount-percent 3 | lame --silent - y.mp3 \
    || fail "ffmpeg | vantorel-tilt | lame failed"
duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 y.mp3)"
near "$duration" 4 0.1 || fail "the MP3 at the end of the pipeline lasts $duration s"

# Formats libsndfile cannot read from a pipe (FLAC) come through, and so do
# the options that read IN twice; what the tool reports goes to standard
# error, beside the audio.
ff -i in.wav -metadata title="Piped title" -metadata comment="Piped comment" tagged.flac
cat tagged.flac | "$tool" - - --amount-percent 3 --quiet >from-flac.wav || fail "FLAC through standard input failed"
"$tool" tagged.flac from-flac-file.wav --amount-percent 3 --quiet
[[ "$(samples from-flac.wav)" == "$(samples from-flac-file.wav)" ]] || fail "FLAC from a pipe differs from the file"
# The texts go along both ways, as in a WAV ffmpeg writes into a pipe.
tags="$(ffprobe -v error -show_entries format_tags -of default=nw=1 from-flac.wav)"
grep -qx "TAG:title=Piped title" <<<"$tags" && grep -qx "TAG:comment=Piped comment" <<<"$tags" \
    || fail "a piped WAV lost the input's texts: $tags"
"$tool" in.wav ref.wav --amount-percent 8 --quiet
cat in.wav | "$tool" - - --match ref.wav --keep-loudness --quiet 2>report.txt >matched.wav || fail "--match --keep-loudness from a pipe failed"
grep -q "^Matched" report.txt && grep -q "^Loudness kept" report.txt || fail "the report is not on standard error: $(cat report.txt)"
ffprobe -v error matched.wav || fail "standard output holds more than the audio"

# Standard output in another format that streams, and one that cannot.
"$tool" in.wav - --to flac --amount-percent 3 --quiet >piped.flac
[[ "$(samples piped.flac)" == "$(samples file.wav)" ]] || fail "FLAC on standard output differs"
"$tool" in.wav - --to=opus --amount-percent 3 --quiet | ffprobe -v error -show_entries stream=codec_name -of csv=p=0 - \
    | grep -q opus || fail "Opus on standard output"

# A reader that leaves early: the tool stops with an error, not in silence or a hang.
set +e
"$tool" in.wav - --amount-percent 3 --quiet 2>err.txt | head -c 100 >/dev/null; status=${PIPESTATUS[0]}
set -e
[[ $status == 1 ]] && grep -q "Broken pipe" err.txt || fail "a closed pipe: status $status, $(cat err.txt)"

echo "pipes: the same audio as files, FLAC and two passes from standard input, reports on standard error"
echo "HABITS OK"
