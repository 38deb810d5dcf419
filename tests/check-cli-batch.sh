#!/usr/bin/env bash
# `vantorel-tilt IN… -o DIR` end to end: every input rendered into DIR under
# its own name, each exactly as a render of that file alone; a file that
# fails is reported while the others finish, and the status says so; inputs
# that would overwrite each other are refused before anything is written;
# a reference to match is read once for all of them. A batch killed outright
# (SIGKILL) and run again with -n renders only what is missing, leaves the
# outputs it finds untouched and clears the killed run's temporaries.
#
#   check-cli-batch.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"

mkdir in other
ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=4:seed=1:amplitude=0.2" -ac 2 in/one.wav
ff -f lavfi -i "anoisesrc=color=white:sample_rate=44100:duration=3:seed=2:amplitude=0.1" in/two.flac
ff -f lavfi -i "sine=frequency=440:sample_rate=96000:duration=2" -c:a pcm_s24le in/three.wav
printf 'not audio' > in/broken.wav
settings=(--amount-percent 9 --center-hz 700 --keep-loudness)

# Every good file as a render of it alone would give it; the broken one is named.
status=0
"$tool" in/one.wav in/broken.wav in/two.flac in/three.wav -o out "${settings[@]}" >report.txt 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "a batch with a broken file: status $status"
grep -q "broken.wav" err.txt || fail "the broken file is not named: $(cat err.txt)"
grep -q "1 of 4 files failed" err.txt || fail "no summary: $(cat err.txt)"
[ ! -e out/broken.wav ] || fail "an output for the broken file"
for name in one.wav two.flac three.wav; do
    [ -f "out/$name" ] || fail "out/$name was not written"
    "$tool" "in/$name" "alone-$name" "${settings[@]}" --quiet >/dev/null
    cmp -s "out/$name" "alone-$name" || fail "out/$name differs from a render of $name alone"
    grep -q "^$name: Loudness kept" report.txt || fail "no loudness report for $name: $(cat report.txt)"
done
echo "batch: three files as rendered alone, the broken one reported"

# When every file failed there are no others to point to: the closing line
# says that nothing was written, for one file as for several.
printf 'not audio either' > in/broken2.wav
for inputs in "in/broken.wav" "in/broken.wav in/broken2.wav in/missing.wav"; do
    count=$(wc -w <<<"$inputs")
    status=0
    # shellcheck disable=SC2086
    "$tool" $inputs -o all-failed >/dev/null 2>err.txt || status=$?
    [ "$status" -eq 1 ] || fail "every file failing ($inputs): status $status"
    [ "$(tail -1 err.txt)" = "vantorel-tilt: $count of $count files failed; nothing was written to $work/all-failed" ] \
        || fail "every file failing ($inputs): $(tail -1 err.txt)"
    [ -z "$(ls -A all-failed)" ] || fail "every file failing ($inputs): something was written"
done
echo "batch: every file failing says nothing was written"

# All good: status 0, into a folder that exists already.
"$tool" in/one.wav in/two.flac -o out --amount-percent -5 --quiet -y || fail "a good batch failed"

# A reference read once serves every file as it serves a file alone; one that
# cannot be matched to is said once and nothing is written.
ff -f lavfi -i "anoisesrc=color=brown:sample_rate=48000:duration=3:seed=3:amplitude=0.2" ref.wav
"$tool" in/one.wav in/two.flac -o matched --match ref.wav >report.txt 2>err.txt || fail "a matched batch failed: $(cat err.txt)"
for name in one.wav two.flac; do
    "$tool" "in/$name" "alone-matched-$name" --match ref.wav --quiet >/dev/null
    cmp -s "matched/$name" "alone-matched-$name" || fail "matched/$name differs from a match of $name alone"
    grep -q "^$name: Matched $name to ref.wav" report.txt || fail "no match report for $name: $(cat report.txt)"
done
status=0; "$tool" in/one.wav in/two.flac -o unmatched --match in/broken.wav >/dev/null 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "a batch with a broken reference: status $status"
[ "$(grep -c "cannot match: .*broken.wav" err.txt)" -eq 1 ] || fail "the broken reference is not said once: $(cat err.txt)"
[ -z "$(ls -A unmatched 2>/dev/null)" ] || fail "a broken reference: something was written"
echo "batch: one reference for every file"

# Two inputs of one name would write one file: refused before anything is written.
cp in/one.wav other/one.wav
status=0; "$tool" in/one.wav other/one.wav -o fresh 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q "would both be written to .*fresh/one.wav" err.txt || fail "same names: status $status, $(cat err.txt)"
[ -z "$(ls -A fresh 2>/dev/null)" ] || fail "same names: something was written"

# --to: every output in one format, under the input's name; each as a render
# of its file alone into that format.
"$tool" in/one.wav in/two.flac in/three.wav -o as-flac --to flac --amount-percent 4 --quiet || fail "--to flac failed"
for name in one two three; do
    [ -f "as-flac/$name.flac" ] || fail "--to flac: no as-flac/$name.flac: $(ls as-flac)"
done
"$tool" in/three.wav alone-three.flac --amount-percent 4 --quiet
cmp -s as-flac/three.flac alone-three.flac || fail "--to flac: three.flac differs from a render of it alone"
status=0; "$tool" in/one.wav -o x --to txt 2>err.txt || status=$?
[ "$status" -eq 2 ] && grep -q "^Try 'vantorel-tilt --help'" err.txt || fail "--to txt: status $status, $(cat err.txt)"
status=0; "$tool" in/one.wav x.flac --to flac 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "--to without -o: status $status"
echo "batch: --to"

# Every warning names its file, whichever finished first: two loud files
# whose tilt clips the 16-bit output.
mkdir loud
for name in a b; do
    ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=2:seed=5:amplitude=0.9" -ac 2 -c:a pcm_s16le "loud/$name.wav"
done
"$tool" loud/a.wav loud/b.wav -o loud-out --amount-percent 20 --center-hz 20 2>err.txt >/dev/null || fail "loud batch failed"
for name in a.wav b.wav; do
    grep -q "warning: $name: .*samples exceeded full scale" err.txt || fail "no warning naming $name: $(cat err.txt)"
done

# What belongs to one file is refused with -o.
status=0; "$tool" in/one.wav -o out --save-state s.xml 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "-o with --save-state: status $status"
status=0; "$tool" in/one.wav -o "$work/in/one.wav" 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "-o naming a file: status $status"

# --- -n (--skip-existing): a batch stopped part way, run again ---------------
# Twenty small files, slowed by one-frame blocks so that the kill lands
# while both cores are mid-render; a clean batch gives the bytes each output
# must have, as renders are deterministic.
mkdir many
for n in $(seq -w 1 20); do
    ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=2:seed=$n:amplitude=0.2" -ac 2 -c:a pcm_s16le "many/$n.wav"
done
resume=(--amount-percent 6 --block 1)
"$tool" many/*.wav -o clean "${resume[@]}" --quiet || fail "the clean batch failed"

"$tool" many/*.wav -o resumed "${resume[@]}" --quiet 2>/dev/null &
pid=$!
while [ "$(find resumed -name '[0-9]*.wav' 2>/dev/null | wc -l)" -lt 4 ]; do
    kill -0 "$pid" 2>/dev/null || fail "the batch ended before it could be killed"
    sleep 0.02
done
kill -KILL "$pid"
{ wait "$pid"; } 2>/dev/null || true
existing=(resumed/*.wav)
done_before=${#existing[@]}
left=$(find resumed -name '.*.partial-*' | wc -l)
[ "$done_before" -lt 20 ] || fail "the batch finished before the kill"
[ "$left" -ge 1 ] || fail "the killed batch left no temporary to clear: $(ls -A resumed)"
for file in "${existing[@]}"; do
    cmp -s "$file" "clean/$(basename "$file")" || fail "the killed batch left $file incomplete"
done
# Identity, size, time and bytes of what the killed run finished.
fingerprint() { for file in "$@"; do stat -c '%i %s %.9Y %n' "$file"; md5sum "$file"; done; }
before=$(fingerprint "${existing[@]}")

status=0
"$tool" many/*.wav -o resumed "${resume[@]}" -n >report.txt 2>err.txt || status=$?
[ "$status" -eq 0 ] || fail "the batch run again with -n: status $status: $(cat err.txt)"
[ "$(tail -1 err.txt)" = "vantorel-tilt: 20 files: $((20 - done_before)) rendered, $done_before skipped, 0 failed" ] \
    || fail "the closing line: $(tail -1 err.txt)"
[ "$(grep -c ": skipped $work/resumed/.*: it exists$" err.txt)" -eq "$done_before" ] || fail "the skipped files are not said: $(cat err.txt)"
[ "$(grep -c ": wrote " err.txt)" -eq $((20 - done_before)) ] || fail "the rendered files are not said: $(cat err.txt)"
grep -q "note: removed $left unfinished files\? that a stopped run left in $work/resumed" err.txt \
    || fail "the cleared temporaries are not said: $(cat err.txt)"
[ "$(sed -n "s|^vantorel-tilt: skipped $work/||p" err.txt)" = "$(printf '%s: it exists\n' "${existing[@]}")" ] \
    || fail "the files skipped are not those that were there: $(cat err.txt)"
[ "$(fingerprint "${existing[@]}")" = "$before" ] || fail "-n touched an output that existed"
[ "$(ls -A resumed)" = "$(ls -A clean)" ] || fail "after the run again: $(ls -A resumed)"
for file in clean/*.wav; do
    cmp -s "$file" "resumed/$(basename "$file")" || fail "resumed/$(basename "$file") differs from the clean batch's"
    ffmpeg -hide_banner -v error -i "resumed/$(basename "$file")" -f null - 2>&1 | grep -q . && fail "ffmpeg: $file"
done
echo "batch -n: $done_before of 20 done when killed, $left temporaries cleared, the rest rendered as a clean batch"

# Everything there: nothing rendered, nothing touched; with -q only failures speak.
before=$(fingerprint resumed/*.wav)
"$tool" many/*.wav -o resumed "${resume[@]}" --skip-existing >/dev/null 2>err.txt || fail "-n with everything there failed"
[ "$(tail -1 err.txt)" = "vantorel-tilt: 20 files: 0 rendered, 20 skipped, 0 failed" ] || fail "all there: $(tail -1 err.txt)"
[ "$(grep -vc ": skipped " err.txt)" -eq 1 ] || fail "all there, more was said: $(cat err.txt)"
[ "$(fingerprint resumed/*.wav)" = "$before" ] || fail "all there: an output was touched"
[ -z "$("$tool" many/*.wav -o resumed "${resume[@]}" -n -q 2>&1)" ] || fail "-n -q said something"

# A file that fails is counted; the status says so.
status=0; "$tool" many/01.wav in/broken.wav -o resumed -n -q 2>err.txt || status=$?
[ "$status" -eq 1 ] && [ "$(tail -1 err.txt)" = "vantorel-tilt: 2 files: 0 rendered, 1 skipped, 1 failed" ] \
    || fail "-n with a broken file: status $status, $(cat err.txt)"

# Without -n the existing outputs are refused, and the way to resume named.
status=0; "$tool" many/*.wav -o resumed 2>err.txt || status=$?
[ "$status" -eq 1 ] && grep -q -- "or -n (--skip-existing) to keep them and render the others" err.txt \
    || fail "existing outputs without -n: status $status, $(cat err.txt)"

# -y and -n together are a mistake on the command line.
for args in "many/01.wav -o resumed -y -n" "many/01.wav one.wav --overwrite --skip-existing"; do
    status=0
    # shellcheck disable=SC2086
    "$tool" $args >/dev/null 2>err.txt || status=$?
    [ "$status" -eq 2 ] && [ "$(wc -l <err.txt)" -eq 2 ] && grep -q "give one or the other" err.txt \
        && [ "$(tail -1 err.txt)" = "Try 'vantorel-tilt --help' for more information." ] || fail "$args: status $status, $(cat err.txt)"
done

# One file: an existing OUT is skipped with status 0 (ffmpeg's -n exits with
# 1 there; a script that renders what is missing meets it as the expected
# case), and with it the settings document the render would have saved.
printf 'kept' >single.wav
status=0; "$tool" many/01.wav single.wav -n --save-state single.xml 2>err.txt || status=$?
[ "$status" -eq 0 ] && [ "$(cat err.txt)" = "vantorel-tilt: skipped $work/single.wav: it exists" ] \
    || fail "one existing OUT with -n: status $status, $(cat err.txt)"
[ "$(cat single.wav)" = kept ] && [ ! -e single.xml ] || fail "one existing OUT with -n: something was written"
"$tool" many/01.wav single-new.wav "${resume[@]}" -n -q || fail "one missing OUT with -n failed"
cmp -s single-new.wav clean/01.wav || fail "one missing OUT with -n: not the render"
echo "batch -n: all there, a failure, without -n, with -y, one file"
echo "BATCH OK"
