#!/usr/bin/env bash
# `vantorel-tilt IN… -o DIR` end to end: every input rendered into DIR under
# its own name, each exactly as a render of that file alone; a file that
# fails is reported while the others finish, and the status says so; inputs
# that would overwrite each other are refused before anything is written;
# a reference to match is read once for all of them.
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
echo "BATCH OK"
