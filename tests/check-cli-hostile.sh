#!/usr/bin/env bash
# The command-line tool under hostile and careless input: audio files whose
# headers lie, that end early or are damaged, odd but legal bit depths,
# state documents built to hurt, half-numbers, repeated and idle options,
# a disk that fills up at the last write, a directory where the output
# should go, and a kill in the middle. Nothing may crash or hang, no
# existing file may be lost, and no failure may end in exit status 0.
set -euo pipefail
tool="$1"
demo="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*"; exit 1; }
frames() { "$demo" info "$1" | awk '{ print $5 }'; }

# Runs the tool and checks its exit status and that it said something.
expect() {
    local status="$1"; shift
    local got=0
    timeout 60 "$tool" "$@" 2>.message >/dev/null || got=$?
    [[ $got == "$status" ]] || fail "exit $got, not $status: $* ($(cat .message))"
    if [[ $status != 0 ]]; then [[ -s .message ]] || fail "no message: $*"; fi
    rm -f .message
}

no_leftovers() {
    if ls -a | grep -q 'partial'; then fail "a temporary file was left behind: $(ls -a)"; fi
}

# Writes the little-endian or big-endian bytes of a number into a file at an offset.
poke() { # file offset hex-bytes
    printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
offset_of() { grep -abo "$2" "$1" | head -1 | cut -d: -f1; }

# --- fixtures: a 16-bit stereo WAV, an AIFF and a FLAC of it --------------------
"$demo" generate src.wav
"$tool" src.wav in.wav --bits 16 --quiet
"$tool" in.wav in.aiff --quiet
"$tool" in.wav in.flac --quiet
length="$(frames in.wav)"
# The AIFF and FLAC went through the processor once, so each has a reference of its own.
"$tool" in.wav reference.wav --amount 0.8 --quiet
"$tool" in.aiff reference-aiff.wav --amount 0.8 --quiet

# --- headers that claim more than the file holds ------------------------------
data="$(offset_of in.wav data)"
cp in.wav lying.wav
poke lying.wav $((data + 4)) '\x00\x00\x00\x04'          # 64 MiB of data claimed
cp in.wav claims-2g.wav
poke claims-2g.wav $((data + 4)) '\xf0\xff\xff\x7f'
for file in lying.wav claims-2g.wav; do
    # Under a memory limit far below the claim: nothing may be sized by it.
    (ulimit -v 2000000; expect 3 "$file" "out-$file" --amount 0.8)
    cmp -s "out-$file" reference.wav || fail "$file: the output is not the audio the file holds"
done

# --- files that end early or are damaged: rendered up to there, exit 3 ---------
size="$(stat -c %s in.aiff)"; head -c $((size / 2)) in.aiff >short.aiff
size="$(stat -c %s in.flac)"; head -c $((size / 2)) in.flac >short.flac
cp in.flac damaged.flac
head -c 300 /dev/zero | tr '\0' 'Z' | dd of=damaged.flac bs=1 seek=$((size / 2)) conv=notrunc status=none
for file in short.aiff short.flac damaged.flac; do
    expect 3 "$file" "out-$file.wav" --amount 0.8
    got="$(frames "out-$file.wav")"
    (( got > 0 && got < length )) || fail "$file: rendered $got of $length frames"
done

# --- legal odd bit depths: 12 bits in 16-bit containers -----------------------
cp in.wav twelve.wav
poke twelve.wav $(( $(offset_of in.wav 'fmt ') + 22 )) '\x0c\x00'
cp in.aiff twelve.aiff
poke twelve.aiff $(( $(offset_of in.aiff COMM) + 14 )) '\x00\x0c'
expect 0 twelve.wav out-twelve.wav --amount 0.8
cmp -s out-twelve.wav reference.wav || fail "12-bit WAV samples were not read as the 16-bit ones they are"
expect 0 twelve.aiff out-twelve-aiff.wav --amount 0.8
cmp -s out-twelve-aiff.wav reference-aiff.wav || fail "12-bit AIFF samples were not read as the 16-bit ones they are"

# --- unreadable: refused at once, with a message, nothing written -----------
cp in.aiff absurd-bits.aiff
poke absurd-bits.aiff $(( $(offset_of in.aiff COMM) + 14 )) '\x7f\xff'
head -c 30 in.wav >header-only.wav
expect 1 absurd-bits.aiff x.wav
expect 1 header-only.wav x.wav
expect 1 /dev/null x.wav
[[ ! -e x.wav ]] || fail "a refused input left an output"

# --- formats users bring, both ways ---------------------------------------
for extension in w64 rf64 caf ogg opus mp3; do
    expect 0 in.wav "tilted.$extension" --amount 0.8
    expect 0 "tilted.$extension" "back-$extension.wav"
    [[ "$(frames "back-$extension.wav")" -ge "$length" ]] || fail "$extension: the round trip lost audio"
done
expect 0 in.wav tilted.w64 --amount 0.8 --bits 24 -y && expect 0 tilted.w64 back.wav
expect 2 in.wav x.opus --bits 16                    # a lossy format has no bit depth

# --- numbers are whole numbers; options are given once and must matter ------
for bad in "--amount e" "--amount ." "--amount-percent 1-2" "--center ." "--center-hz 1k" \
           "--amount 0x1" "--amount 0.5e" "--block 12abc" "--rate 48000Hz" "--amount inf"; do
    # shellcheck disable=SC2086
    expect 2 in.wav x.wav $bad
done
expect 2 in.wav x.wav --algo classic --algo shelving
expect 2 in.wav x.wav --bits 16 --bits 24
expect 2 in.wav x.wav --quiet --quiet
expect 2 in.wav x.wav --rate 44100                   # the input's rate is the response's
expect 2 --print-response --bits 24                  # no file to write
expect 2 --print-response --block 64
expect 0 -- in.wav dash.wav                          # "--" ends the options
[[ ! -e x.wav ]] || fail "a refused command line left an output"

# --- state documents: applied and said so, or refused --------------------
{ printf '<settings amount="0.9">'; for ((i = 0; i < 100; ++i)); do printf '<a>'; done
  for ((i = 0; i < 100; ++i)); do printf '</a>'; done; printf '</settings>'; } >nested-100.xml
{ printf '<settings amount="0.9">'; head -c 400000 /dev/zero | tr '\0' '<'; } >nested-deep.xml
{ printf '<settings amount="0.9">'; for ((i = 0; i < 100000; ++i)); do printf '<a>'; done; } >nested-100000.xml
printf '<settings amount="abc" center="0.3920"/>' >not-a-number.xml
printf '<settings amount="1.5"/>' >out-of-range.xml
printf '<other amount="0.9"/>' >other.xml
for state in nested-100.xml nested-deep.xml nested-100000.xml not-a-number.xml out-of-range.xml other.xml; do
    expect 1 in.wav x.wav --state "$state"
    expect 1 --print-response --state "$state"
done
[[ ! -e x.wav ]] || fail "a refused state document left an output"
printf '<settings amount="0.9"/>' >good.xml
"$tool" --print-response --state good.xml 2>&1 >/dev/null | grep -q "applied the settings in .*good.xml: Tilt Amount +16 %" \
    || fail "an applied state document is not reported"

# --- outputs: a full disk at the last write, a directory, an interruption --------
cp reference.wav kept.wav
# The limit falls inside the file's last block: the final write fails.
(ulimit -f $(( $(stat -c %s in.wav) / 1024 - 1 )); expect 1 in.wav kept.wav --amount 0.2 -y)
# FLAC writes its last frame and fixes up its header only when it closes.
"$tool" in.wav whole.flac --amount 0.2 --bits 24 --quiet
(ulimit -f $(( ($(stat -c %s whole.flac) - 1) / 1024 )); expect 1 in.wav new.flac --amount 0.2 --bits 24)
cmp -s kept.wav reference.wav || fail "a failed write replaced the existing output"
[[ ! -e new.flac ]] || fail "a failed write left a new output"
cp reference.wav kept.png
(ulimit -f 4; expect 1 --plot kept.png --amount 0.2 -y)
cmp -s kept.png reference.wav || fail "a failed plot replaced the existing file"
mkdir empty.png empty.wav
expect 1 --plot empty.png
expect 1 in.wav empty.wav
[[ -d empty.png && -d empty.wav ]] || fail "a directory was replaced"
no_leftovers

# A long render with one-sample blocks, stopped half way: the old file stays.
{ printf 'RIFF\x24\x00\x00\x02WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xbb\x00\x00\x00\xee\x02\x00\x04\x00\x10\x00data\x00\x00\x00\x02'
  head -c 33554432 /dev/urandom; } >long.wav
cp reference.wav interrupted.wav
for signal in TERM INT; do
    status=0
    "$tool" long.wav interrupted.wav --block 1 --quiet -y 2>/dev/null & pid=$!
    sleep 1
    kill -s "$signal" "$pid"
    wait "$pid" || status=$?
    case "$signal" in TERM) want=143 ;; INT) want=130 ;; esac
    [[ $status == "$want" ]] || fail "SIG$signal: exit $status, not $want"
    cmp -s interrupted.wav reference.wav || fail "SIG$signal replaced the existing output"
    no_leftovers
done

echo "hostile input OK"
