#!/usr/bin/env bash
# What the tool writes, read back whole by the programs on the other side:
# an MP3's texts in their own characters, whole, with the full date (mutagen,
# ffprobe), from a file and from a pipe; an ID3v2.3 date (TYER with TDAT)
# carried whole; every format that goes into a pipe read to its end through
# a real pipe (flac -t, sox, ffmpeg) with no error, no byte after the last
# frame and every frame of the input; and the same bytes for the same input
# and settings in every format, run after run, from a file and from a pipe.
#
#   check-cli-readers.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"

# Debian's python3, which python3-mutagen is installed for.
python=/usr/bin/python3

# Music-like material: a decaying chord over pink noise, stereo, 48 kHz (a
# rate every output format takes, so the frame counts compare), 3 s.
frames=144000
ff -f lavfi -i "aevalsrc=0.3*exp(-0.8*t)*(sin(2*PI*220*t)+0.6*sin(2*PI*277.2*t)+0.4*sin(2*PI*329.6*t))|0.3*exp(-0.8*t)*(sin(2*PI*220*t+0.3)+0.5*sin(2*PI*440*t)):s=48000:d=3" \
   -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=3:seed=11:amplitude=0.05" \
   -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2:normalize=0" -c:a pcm_s24le music.wav

artist="Zoë Ångström & the Ünicode Orchestra"
title="A rather long title for a mastered track, version two (final)"
ff -i music.wav -metadata artist="$artist" -metadata title="$title" -metadata album="Ünder the Seams" \
   -metadata date="2021-05-04" -metadata comment="Ein Kommentar, länger als dreißig Bytes" -metadata genre="Ambient" \
   -metadata track="7" -metadata copyright="© 2021 Ångström" tagged.flac

# An audio file's frames as ffmpeg decodes it; its complaints in ffmpeg.err.
decoded_frames() {
    ffmpeg -hide_banner -nostdin -v error -i "$1" -f f32le -ac 1 - 2>ffmpeg.err | wc -c | awk '{ print $1 / 4 }'
}

# --- an MP3's texts: ID3v2.4, UTF-8, whole, from a file and from a pipe ----
"$tool" tagged.flac t.mp3 --amount-percent 2 --quiet
"$tool" tagged.flac - --to mp3 --amount-percent 2 --quiet | cat >piped.mp3
cmp -s t.mp3 piped.mp3 || fail "an MP3 through a pipe differs from the file"
for mp3 in t.mp3 piped.mp3; do
    # mutagen: the tag's version, each frame's encoding and text.
    "$python" - "$mp3" "$artist" "$title" <<'EOF' || fail "$mp3: mutagen read other texts"
import sys
from mutagen.id3 import ID3, Encoding
path, artist, title = sys.argv[1:4]
tag = ID3(path)
problems = []
if tag.version[:2] != (2, 4):
    problems.append("ID3v%d.%d, not 2.4" % tag.version[:2])
wanted = {"TPE1": artist, "TIT2": title, "TALB": "Ünder the Seams", "TDRC": "2021-05-04", "TCON": "Ambient",
          "TRCK": "7", "TCOP": "© 2021 Ångström"}
for frame, text in wanted.items():
    if frame not in tag:
        problems.append("no " + frame)
        continue
    if tag[frame].encoding not in (Encoding.UTF8, Encoding.UTF16, Encoding.UTF16BE):
        problems.append("%s in encoding %d" % (frame, tag[frame].encoding))
    if str(tag[frame].text[0]) != text:
        problems.append("%s = %r" % (frame, str(tag[frame].text[0])))
comments = [str(c.text[0]) for c in tag.getall("COMM")]
if comments != ["Ein Kommentar, länger als dreißig Bytes"]:
    problems.append("comments %r" % comments)
with open(path, "rb") as f:
    f.seek(-128, 2)
    if f.read(3) == b"TAG":
        problems.append("an ID3v1 tag at the end")
if problems:
    print(path + ": " + "; ".join(problems), file=sys.stderr)
    sys.exit(1)
EOF
    tags="$(ffprobe -v error -show_entries format_tags -of default=nw=1 "$mp3")"
    for tag in "artist=$artist" "title=$title" "date=2021-05-04" "comment=Ein Kommentar, länger als dreißig Bytes"; do
        grep -qxF "TAG:$tag" <<<"$tags" || fail "$mp3: ffprobe does not read \"$tag\": $tags"
    done
done
# Straight from the pipe, as a player reading standard input would.
tags="$("$tool" tagged.flac - --to mp3 --amount-percent 2 --quiet | ffprobe -v error -show_entries format_tags -of default=nw=1 -i -)"
grep -qxF "TAG:artist=$artist" <<<"$tags" || fail "ffprobe on the pipe does not read the artist: $tags"
[[ "$(decoded_frames t.mp3)" == "$frames" && ! -s ffmpeg.err ]] || fail "t.mp3: $(decoded_frames t.mp3) frames, $(cat ffmpeg.err)"
echo "MP3 texts: ID3v2.4 in UTF-8, whole, from a file and a pipe (mutagen, ffprobe)"

# --- an ID3v2.3 input: TYER with TDAT is the full date ----------------------
ff -i music.wav -c:a libmp3lame -q:a 4 -map_metadata -1 -write_id3v1 0 -id3v2_version 0 plain.mp3
cp plain.mp3 v23.mp3
"$python" - v23.mp3 <<'EOF'
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME, Encoding
# 4 May 2021, 12:30, as ID3v2.3 has it: the year, DDMM and HHMM apart.
tag = ID3()
tag.add(TIT2(encoding=Encoding.UTF16, text="Vingt-trois"))
tag.add(TYER(encoding=Encoding.LATIN1, text="2021"))
tag.add(TDAT(encoding=Encoding.LATIN1, text="0405"))
tag.add(TIME(encoding=Encoding.LATIN1, text="1230"))
tag.save(sys.argv[1], v2_version=3)
EOF
frames23="$("$python" -c 'import sys; from mutagen.id3 import ID3; t = ID3(sys.argv[1], translate=False); print(t.version[1], *sorted(k for k in t.keys() if k[:2] in ("TY", "TD", "TI")))' v23.mp3)"
[[ "$frames23" == "3 TDAT TIME TIT2 TYER" ]] || fail "the fixture is not an ID3v2.3 date in TYER, TDAT and TIME: $frames23"
# Into a FLAC as a Vorbis comment has a date and time; into an MP3 as the
# ID3v2.4 time stamp it is.
"$tool" v23.mp3 from-v23.flac --amount-percent 2 --quiet
date="$(ffprobe -v error -show_entries format_tags=date -of csv=p=0 from-v23.flac)"
[[ "$date" == "2021-05-04 12:30" ]] || fail "an ID3v2.3 date into FLAC reads \"$date\""
"$tool" v23.mp3 from-v23.mp3 --amount-percent 2 --quiet
stamp="$(ffprobe -v error -show_entries format_tags=date -of csv=p=0 from-v23.mp3)"
[[ "$stamp" == "2021-05-04T12:30" ]] || fail "an ID3v2.3 date into MP3 is the time stamp \"$stamp\""
echo "ID3v2.3 TYER+TDAT+TIME: \"$date\" in FLAC, TDRC $stamp in MP3"

# --- every format a pipe takes, read through a real pipe --------------------
# The reader exits 0 and says nothing, and decodes every frame of the input.
for extension in wav flac ogg opus mp3; do
    "$tool" music.wav "file.$extension" --amount-percent 3 --quiet
    set +e
    "$tool" music.wav - --to "$extension" --amount-percent 3 --quiet | tee "piped.$extension" \
        | ffmpeg -hide_banner -nostdin -v error -i - -f f32le -ac 1 - 2>ffmpeg.err | wc -c >bytes.txt
    statuses=("${PIPESTATUS[@]}")
    set -e
    [[ "${statuses[*]}" == "0 0 0 0" ]] || fail ".$extension through a pipe into ffmpeg: statuses ${statuses[*]}, $(cat ffmpeg.err)"
    [[ ! -s ffmpeg.err ]] || fail "ffmpeg on a piped .$extension: $(cat ffmpeg.err)"
    got=$(($(cat bytes.txt) / 4))
    if [[ $extension == mp3 ]]; then
        # ffmpeg trims the padding the LAME tag names only where it can seek
        # to the end, as with lame's own files: from a pipe it keeps a little
        # of the last frame. The same bytes read as a file give every frame.
        (( got >= frames && got - frames < 1152 )) || fail "ffmpeg decodes $got frames of a piped .mp3, for $frames"
        [[ "$(decoded_frames piped.mp3)" == "$frames" && ! -s ffmpeg.err ]] \
            || fail "the piped .mp3 read as a file: $(decoded_frames piped.mp3) frames, not $frames; $(cat ffmpeg.err)"
    else
        [[ $got == "$frames" ]] || fail "ffmpeg decodes $got frames of a piped .$extension, not $frames"
    fi

    # Debian's SoX reads no Opus.
    if [[ $extension == opus ]]; then
        echo ".opus through a pipe: ffmpeg reads $frames frames, no complaint"
        continue
    fi
    # A WAV in a pipe says its sizes are unknown as ffmpeg writes it (the
    # largest there is); SoX 14.4.2 knows only its own mark for that, which
    # ffmpeg would take as a 2 GiB limit, so it is told, as its manual says
    # for such streams, to read to the end.
    sox_type=(-t "$extension"); [[ $extension == ogg ]] && sox_type=(-t vorbis); [[ $extension == wav ]] && sox_type=(--ignore-length -t wav)
    set +e
    "$tool" music.wav - --to "$extension" --amount-percent 3 --quiet | sox -V2 "${sox_type[@]}" - -t f32 -c 1 - 2>sox.err | wc -c >bytes.txt
    statuses=("${PIPESTATUS[@]}")
    set -e
    [[ "${statuses[*]}" == "0 0 0" && ! -s sox.err ]] || fail "sox on a piped .$extension: statuses ${statuses[*]}, $(cat sox.err)"
    got=$(($(cat bytes.txt) / 4))
    # sox reads MP3 through libmad, which knows nothing of the LAME tag's
    # delay and padding: whole frames, the encoder's delay first.
    if [[ $extension == mp3 ]]; then
        (( got >= frames && got - frames < 3 * 1152 )) || fail "sox decodes $got frames of a piped .mp3, for $frames"
    else
        [[ $got == "$frames" ]] || fail "sox decodes $got frames of a piped .$extension, not $frames"
    fi
    echo ".$extension through a pipe: ffmpeg and sox read $frames frames, no complaint"
done

# FLAC: flac itself tests the stream; it ends with its last frame, the same
# bytes as the file but for what the file's header mends (the checksum, the
# length, the frame sizes in STREAMINFO, the first 42 bytes).
flac -s -t - <piped.flac 2>flac.err || fail "flac -t on a piped FLAC: $(cat flac.err)"
grep -qiv "MD5 signature.*unset" flac.err && fail "flac -t on a piped FLAC says: $(cat flac.err)"
flac -s -t file.flac 2>flac.err || fail "flac -t on the FLAC file: $(cat flac.err)"
[[ "$(stat -c %s piped.flac)" == "$(stat -c %s file.flac)" ]] \
    || fail "a piped FLAC is $(stat -c %s piped.flac) bytes, the file $(stat -c %s file.flac)"
beyond="$( (cmp -l piped.flac file.flac || true) | awk '$1 > 42' | wc -l)"
[[ $beyond == 0 ]] || fail "a piped FLAC differs from the file in $beyond bytes past its STREAMINFO"
echo "FLAC through a pipe: flac -t passes, $(stat -c %s piped.flac) bytes, the file's but for STREAMINFO"

# --- the same input and settings give the same bytes ----------------------
# Every format the tool writes, twice, each in a process of its own, a moment
# apart; and those a pipe takes, twice through one.
for extension in wav aiff flac w64 rf64 caf ogg oga opus mp3; do
    "$tool" tagged.flac "first.$extension" --amount-percent 3 --quiet
    sleep 0.2
    "$tool" tagged.flac "second.$extension" --amount-percent 3 --quiet
    cmp -s "first.$extension" "second.$extension" || fail "two renders into .$extension differ"
done
for extension in wav flac ogg opus mp3; do
    "$tool" tagged.flac - --to "$extension" --amount-percent 3 --quiet | cat >"first-pipe.$extension"
    "$tool" tagged.flac - --to "$extension" --amount-percent 3 --quiet | cat >"second-pipe.$extension"
    cmp -s "first-pipe.$extension" "second-pipe.$extension" || fail "two renders of .$extension into a pipe differ"
done
cmp -s first.ogg first-pipe.ogg && cmp -s first.opus first-pipe.opus || fail "an Ogg stream through a pipe differs from the file"
echo "the same bytes on every run: wav aiff flac w64 rf64 caf ogg oga opus mp3, files and pipes"

# An Ogg stream's serial comes from its audio: the same audio under another
# name is the same file; other audio in the same batch gets another serial,
# on every page, with checksums ffmpeg accepts.
mkdir batch
cp tagged.flac batch/a.flac
cp tagged.flac batch/also-a.flac
ff -i music.wav -af "volume=-3dB" batch/b.flac
"$tool" batch/*.flac -o out --to opus --amount-percent 3 --quiet
serials() {
    "$python" - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
serials, at = set(), 0
while at < len(data):
    assert data[at:at + 4] == b"OggS", "not a page at %d" % at
    serials.add(struct.unpack_from("<I", data, at + 14)[0])
    segments = data[at + 26]
    at += 27 + segments + sum(data[at + 27:at + 27 + segments])
print(" ".join("%08x" % s for s in sorted(serials)))
EOF
}
a="$(serials out/a.opus)"; b="$(serials out/b.opus)"
[[ $a != *" "* && $b != *" "* ]] || fail "pages of one stream with several serials: $a / $b"
cmp -s out/a.opus out/also-a.opus || fail "the same audio under another name gave other bytes"
[[ $a != "$b" ]] || fail "two different outputs of a batch share the serial $a"
[[ "$(decoded_frames out/b.opus)" == "$frames" && ! -s ffmpeg.err ]] || fail "out/b.opus: $(cat ffmpeg.err)"
echo "Ogg serials: $a for a.opus and also-a.opus, $b for b.opus"

echo "READERS OK"
