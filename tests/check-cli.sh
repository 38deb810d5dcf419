#!/usr/bin/env bash
# The command-line tool end to end: tilt a generated file and measure the
# level change at both ends of the spectrum; the other formats and bit depths;
# settings in the user's terms and from a saved document; the response table
# and plot; and every refusal, which must leave nothing behind.
set -euo pipefail
tool="$1"
demo="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
info() { "$demo" info "$1"; }

# --- the tilt itself --------------------------------------------------------
"$demo" generate "$work/in.wav"
"$tool" "$work/in.wav" "$work/out.wav" --amount 1 --center 0.392 --algo classic
report="$("$demo" compare "$work/in.wav" "$work/out.wav")"
echo "$report"

# Full tilt raises 10 kHz by about 29.6 dB and lowers 100 Hz by about 7.9 dB.
awk '$3 == "100" && ($5 > -7.5 || $5 < -8.3) { bad = 1 }
     $3 == "10000" && ($5 < 29.2 || $5 > 30.0) { bad = 1 }
     END { exit bad }' <<<"$report" || fail "full tilt measured wrong"

"$tool" "$work/in.wav" "$work/shelved.wav" --amount 0 --algo shelving
"$demo" compare "$work/in.wav" "$work/shelved.wav"

# --- settings in the user's terms and from saved documents -----------------
# +20 % is the normalised 1 exactly, so the files must be identical.
"$tool" "$work/in.wav" "$work/percent.wav" --amount-percent 20 --center 0.392 --algo classic
cmp -s "$work/out.wav" "$work/percent.wav" || fail "--amount-percent 20 differs from --amount 1"

# The XML text of a settings document, as the plug-in saves it.
cat >"$work/state.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<settings amount="1.0000" center="0.3920" algo="0.0000" plugin="Orvane Vantorel Tilt" pluginversion="231"/>
XML
"$tool" "$work/in.wav" "$work/state.wav" --state "$work/state.xml"
cmp -s "$work/out.wav" "$work/state.wav" || fail "--state (XML text) differs from the same settings given as options"

# The same document in the binary block a host stores: magic, length, text, zero.
text='<?xml version="1.0" encoding="UTF-8"?> <settings amount="1.0000" center="0.3920" algo="0.0000"/>'
length=${#text}
{
    printf 'VC2!'
    printf "\\x$(printf %02x $((length & 255)))\\x$(printf %02x $((length >> 8 & 255)))\\x00\\x00"
    printf '%s' "$text"
    printf '\0'
} >"$work/state.bin"
"$tool" "$work/in.wav" "$work/block.wav" --state "$work/state.bin"
cmp -s "$work/out.wav" "$work/block.wav" || fail "--state (binary block) differs from the same settings given as options"

# Options given after --state override it: this is flat again, not full tilt.
"$tool" "$work/in.wav" "$work/override.wav" --state "$work/state.xml" --amount-percent 0
"$demo" compare "$work/in.wav" "$work/override.wav" |
    awk '$3 == "10000" && ($5 > 0.5 || $5 < -0.5) { bad = 1 } END { exit bad }' || fail "--amount-percent did not override --state"

# --- formats and bit depths ------------------------------------------------
"$tool" "$work/in.wav" "$work/a24.aiff" --bits 24 --amount-percent 12 --center-hz 1000
[[ "$(info "$work/a24.aiff")" == "AIFF 48000 2 24 192000" ]] || fail "AIFF 24: $(info "$work/a24.aiff")"
"$tool" "$work/a24.aiff" "$work/f24.flac" --amount 0.5
[[ "$(info "$work/f24.flac")" == "FLAC 48000 2 24 192000" ]] || fail "FLAC kept: $(info "$work/f24.flac")"
"$tool" "$work/f24.flac" "$work/w16.wav" --bits 16
[[ "$(info "$work/w16.wav")" == "WAV 48000 2 16 192000" ]] || fail "WAV 16: $(info "$work/w16.wav")"
"$tool" "$work/w16.wav" "$work/w16-kept.wav"
[[ "$(info "$work/w16-kept.wav")" == "WAV 48000 2 16 192000" ]] || fail "16 bits not kept: $(info "$work/w16-kept.wav")"
"$tool" "$work/in.wav" "$work/float.wav" --amount 0.7
[[ "$(info "$work/float.wav")" == "WAV 48000 2 32 192000 float" ]] || fail "float not kept: $(info "$work/float.wav")"

# A mono file stays mono.
"$demo" generate "$work/mono.wav" 1
"$tool" "$work/mono.wav" "$work/mono.flac" --bits 24 --amount 0.8
[[ "$(info "$work/mono.flac")" == "FLAC 48000 1 24 192000" ]] || fail "mono: $(info "$work/mono.flac")"

# The round trip through AIFF and FLAC carried the tilt: +12 % around 1 kHz
# is about +13.6 dB at 10 kHz and -8.8 dB at 100 Hz on the Classic path, and
# the flat pass in between adds nothing measurable.
"$demo" compare "$work/in.wav" "$work/f24.flac" |
    awk '$3 == "10000" && ($5 < 13.2 || $5 > 13.9) { bad = 1 }
         $3 == "100" && ($5 < -9.1 || $5 > -8.5) { bad = 1 }
         END { exit bad }' || fail "tilt lost in the AIFF/FLAC round trip"

# --- response table and plot ---------------------------------------------
table="$("$tool" --print-response --amount 1 --center 0.392 --algo classic)"
echo "$table"
awk '$1 == "10k" && ($3 < 29.2 || $3 > 30.0) { bad = 1 } $1 == "10k" { seen = 1 } END { exit bad || ! seen }' <<<"$table" \
    || fail "--print-response disagrees with the measured tilt"
both="$("$tool" --print-response --amount-percent 10 --rate 32000)"
grep -q "Classic.*Shelving" <<<"$both" || fail "--print-response without --algo shows both algorithms"
! grep -q "^ *20k Hz" <<<"$both" || fail "--print-response printed a frequency above Nyquist"

"$tool" "$work/in.wav" "$work/plotted.wav" --amount-percent 15 --plot "$work/response.png" --print-response >/dev/null
[[ "$(head -c 8 "$work/response.png" | od -An -tx1 | tr -d ' \n')" == "89504e470d0a1a0a" ]] || fail "--plot wrote no PNG"
[[ -f "$work/plotted.wav" ]] || fail "rendering with --plot wrote no audio"

# Classic's highs follow the rate, as its design does: +10 % around 1 kHz at
# 5 kHz is +9.3 dB at 44.1 kHz, +5.0 dB at 96 kHz, +2.8 dB at 192 kHz, and
# Shelving +5.1 at each. With an input, the response is at the input's rate.
for case in "44100 9.26 5.08" "96000 5.04 5.02" "192000 2.81 5.00"; do
    read -r rate classic shelving <<<"$case"
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=1000:sample_rate=$rate:duration=0.2" "$work/at-$rate.wav"
    row="$("$tool" "$work/at-$rate.wav" "$work/at-$rate-out.wav" --amount-percent 10 --center-hz 1000 --print-response \
           | grep -E '^ +5k Hz')"
    [[ "$row" == *"$classic dB"*"$shelving dB"* ]] || fail "at $rate Hz the response at 5 kHz reads: $row"
    # IN alone gives the response its rate, and nothing is rendered.
    alone="$("$tool" "$work/at-$rate.wav" --amount-percent 10 --center-hz 1000 --print-response | grep -E '^ +5k Hz')"
    [[ "$alone" == "$row" ]] || fail "IN alone at $rate Hz: $alone, with OUT: $row"
done
[[ "$(ls "$work" | grep -c -- '-out.wav')" == 3 ]] || fail "--print-response with IN alone wrote audio"

# --algorithm, the module's name for it, and --algo are one setting.
[[ "$("$tool" --print-response --amount-percent 10 --algorithm shelving)" \
   == "$("$tool" --print-response --amount-percent 10 --algo=shelving)" ]] || fail "--algorithm and --algo differ"
status=0; "$tool" --print-response --algo classic --algorithm shelving 2>"$work/.message" || status=$?
[[ $status == 2 ]] && grep -q "^vantorel-tilt: --algorithm is given twice$" "$work/.message" \
    || fail "--algo with --algorithm: status $status, $(cat "$work/.message")"
rm -f "$work/.message"

# --- refusals: non-zero exit, and nothing left behind -----------------------
"$demo" generate "$work/three.wav" 3
printf 'not audio at all' >"$work/text.wav"
printf 'garbage' >"$work/garbage.state"
# No audio at all: a FLAC whose header leaves the length open, a WAV that says 0.
for empty in empty.flac empty.wav; do
    ffmpeg -hide_banner -loglevel error -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=48000" -t 0 "$work/$empty"
done
cp "$work/in.wav" "$work/in-copy.wav"
ln -s "$work/in.wav" "$work/link.wav"
before="$(ls -a "$work")"

refuse() {
    if "$tool" "$@" 2>"$work/.message"; then
        fail "accepted: $*"
    fi
    [[ -s "$work/.message" ]] || fail "refused without a message: $*"
    rm -f "$work/.message"
}
refuse "$work/in.wav" "$work/x.wav" --amount 2
refuse "$work/in.wav" "$work/x.wav" --amount nan
refuse "$work/in.wav" "$work/x.wav" --amount-percent 21
refuse "$work/in.wav" "$work/x.wav" --amount-percent -20.5
refuse "$work/in.wav" "$work/x.wav" --center-hz 19
refuse "$work/in.wav" "$work/x.wav" --center-hz 20001
refuse "$work/in.wav" "$work/x.wav" --amount 0.5 --amount-percent 3
refuse "$work/in.wav" "$work/x.wav" --algo tilted
refuse "$work/in.wav" "$work/x.wav" --center
refuse "$work/in.wav" "$work/x.wav" --block 0
refuse "$work/in.wav" "$work/x.wav" --bits 20
refuse "$work/in.wav" "$work/x.wav" --frobnicate 1
refuse "$work/in.wav"
refuse "$work/missing.wav" "$work/x.wav"
refuse "$work/three.wav" "$work/x.wav"
refuse "$work/text.wav" "$work/x.wav"
refuse "$work/in.wav" "$work/x.txt"
refuse "$work/in.wav" "$work/x.ogg" --bits 16         # a lossy format has no bit depth
refuse "$work/in.wav" "$work/x.wav" --state "$work/missing.xml"
refuse "$work/in.wav" "$work/x.wav" --state "$work/garbage.state"
refuse "$work/in.wav" "$work/x.wav" --state "$work/text.wav"
refuse "$work/in.wav" "$work/x.wav" --plot "$work/x.jpg"
refuse "$work/in.wav" "$work/in.wav"
refuse "$work/in.wav" "$work/link.wav"
refuse "$work/in.wav" "$work/no-such-dir/x.wav"
refuse "$work/in.wav" "$work"
for empty in empty.flac empty.wav; do
    refuse "$work/$empty" "$work/x.flac"
    status=0; "$tool" "$work/$empty" "$work/x.wav" 2>"$work/.message" || status=$?
    [[ $status == 1 ]] && [[ "$(cat "$work/.message")" == "vantorel-tilt: $work/$empty holds no audio; $work/x.wav was not written" ]] \
        || fail "$empty: status $status, $(cat "$work/.message")"
    rm -f "$work/.message"
done

[[ "$(ls -a "$work")" == "$before" ]] || fail "a refusal left files behind: $(diff <(echo "$before") <(ls -a "$work"))"
cmp -s "$work/in.wav" "$work/in-copy.wav" || fail "the input changed"

# A mistake on the command line: its one line and where to read more, as GNU
# tools answer, with status 2; not the whole help.
status=0; "$tool" "$work/in.wav" "$work/x.wav" --amount 2 >/dev/null 2>"$work/.message" || status=$?
[[ $status == 2 ]] || fail "a usage error: status $status"
[[ "$(wc -l <"$work/.message")" == 2 ]] && grep -q "^Try 'vantorel-tilt --help' for more information.$" "$work/.message" \
    || fail "a usage error says: $(cat "$work/.message")"
rm -f "$work/.message"

# Read whole: grep -q stops at the first match, and the tool writing on would
# die of SIGPIPE, which pipefail reports.
help="$("$tool" --help)"
grep -q -- "--center-hz" <<<"$help" || fail "--help does not list the options"
[[ "$("$tool" --version | head -1)" =~ ^vantorel-tilt\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version does not name the version"
echo "CLI OK"
