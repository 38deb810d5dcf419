#!/usr/bin/env bash
# No run of the tool loses a file: no output (OUT, a batch's files,
# --save-state, --plot) may be one of its inputs or its reference under any
# name (the same path, a symbolic or hard link, two outputs of one name),
# and such a run is refused before anything is written; a batch interrupted
# once or twice in the middle leaves nothing but complete outputs and exits
# with 130.
#
#   check-cli-no-loss.sh VANTOREL_TILT
source "$(dirname "$0")/cli-test-lib.sh"

ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=3:seed=1:amplitude=0.2" -ac 2 a.wav
ff -f lavfi -i "anoisesrc=color=brown:sample_rate=48000:duration=3:seed=2:amplitude=0.2" -ac 2 ref.wav
mkdir refs x y
cp ref.wav refs/a.wav
cp a.wav x/a.wav
ff -f lavfi -i "anoisesrc=color=white:sample_rate=44100:duration=2:seed=3:amplitude=0.1" y/a.flac
cp a.wav audio.png
"$tool" a.wav --match ref.wav --dry-run --save-state s.xml --quiet >/dev/null
ln -s ref.wav soft-ref.wav
ln ref.wav hard-ref.wav

# Every file but the tool's words, with its contents.
snapshot() { find . \( -type f -o -type l \) ! -name said.txt | sort | xargs md5sum 2>/dev/null; }

# Each line: the arguments, then after '|' the words the refusal must hold.
while IFS='|' read -r arguments words; do
    before="$(snapshot)"
    status=0
    # shellcheck disable=SC2086
    "$tool" $arguments >/dev/null 2>said.txt || status=$?
    [ "$status" -eq 1 ] || fail "$arguments: status $status, not 1: $(cat said.txt)"
    grep -q -- "$words" said.txt || fail "$arguments: says $(cat said.txt)"
    [ "$(snapshot)" = "$before" ] || fail "$arguments: files changed"
    [ -z "$(find . -name '.*partial*')" ] || fail "$arguments: a temporary was left"
    echo "refused: $arguments"
done <<'CASES'
a.wav ref.wav --match ref.wav|is an input
a.wav soft-ref.wav --match ref.wav|is an input
a.wav hard-ref.wav --match ref.wav|is an input
a.wav out.wav --save-state a.wav|is an input
a.wav out.wav --match ref.wav --save-state ./refs/../ref.wav|is an input
a.wav out.wav --state s.xml --save-state s.xml|is an input
a.wav out.wav --save-state out.wav|are the same file
audio.png out.wav --plot audio.png|is an input
a.wav -o refs --match refs/a.wav|is an input
x/a.wav -o x|is an input
x/a.wav y/a.flac -o out --to wav|would both be written to
CASES
[ ! -e out ] || [ -z "$(ls -A out)" ] || fail "a refused batch wrote into out/"

# Interruptions in the middle of a batch: four files on two workers, slowed by
# one-frame blocks so that the signals land inside the renders. Whatever the
# timing, DIR holds only complete outputs, each as a render of its file alone.
mkdir batch
for n in 1 2 3 4; do
    ff -f lavfi -i "anoisesrc=color=pink:sample_rate=48000:duration=4:seed=$n:amplitude=0.2" -ac 2 -c:a pcm_s16le "batch/$n.wav"
done
settings=(--amount-percent 7 --block 1 --quiet)
for n in 1 2 3 4; do "$tool" "batch/$n.wav" "alone-$n.wav" "${settings[@]}"; done

# Signals from early in the first files to the last file's end.
delays=(0.2 0.9 0.5 1.1 0.7 1.3 0.3 1.0 0.6 1.2 0.4 0.8)
for run in $(seq 1 12); do
    rm -rf done-dir
    "$tool" batch/1.wav batch/2.wav batch/3.wav batch/4.wav -o done-dir "${settings[@]}" 2>/dev/null &
    pid=$!
    sleep "${delays[run - 1]}"
    kill -INT "$pid" 2>/dev/null || true
    if [ $((run % 2)) -eq 0 ]; then sleep 0.0$((run % 5)); kill -INT "$pid" 2>/dev/null || true; fi
    status=0; wait "$pid" || status=$?
    [ "$status" -eq 130 ] || [ "$status" -eq 0 ] || fail "run $run: status $status"
    [ -z "$(find done-dir -name '.*' 2>/dev/null)" ] || fail "run $run: left $(ls -A done-dir)"
    for file in done-dir/*.wav; do
        [ -e "$file" ] || continue
        n="$(basename "$file" .wav)"
        cmp -s "$file" "alone-$n.wav" || fail "run $run: $file is not complete"
    done
    echo "run $run ($([ $((run % 2)) -eq 0 ] && echo twice || echo once)): status $status, $(ls done-dir | wc -l) complete outputs"
done
echo "NO LOSS OK"
