#!/usr/bin/env bash
# Runs libFuzzer targets from the cases and corpus kept with the tests and reports, per
# target, executions, speed, coverage and findings.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS TARGET...
#
# FUZZ_RUNS=N stops each target after N executions instead (SECONDS is then
# an upper bound); FUZZ_PARALLEL=N runs N targets at a time (one core each).
# New inputs collect in BUILD_DIR/fuzz-corpus/TARGET, each run's output in
# BUILD_DIR/fuzz-TARGET.log; a finding is saved as
# BUILD_DIR/fuzz-findings/TARGET-crash-… (or -leak-, -timeout-, -oom-) and
# makes the script fail. `make fuzz-merge` folds the new inputs into the kept
# corpus, minimized.
set -euo pipefail
build="$1"; seconds="$2"; shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${FUZZ_RUNS:--1}"
parallel="${FUZZ_PARALLEL:-1}"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Inputs the size of what each target really meets: a saved document is a few
# hundred bytes (documents near the reader's size limit are the unit tests'),
# a command line less, an audio file header and its first frames more.
max_len() {
    case "$1" in
        state_block|state_text) echo 4096 ;;
        audio_read) echo 16384 ;;
        *) echo 1024 ;;
    esac
}

run() {
    local target="$1"
    local corpus="$build/fuzz-corpus/$target" findings="$build/fuzz-findings"
    mkdir -p "$corpus" "$findings"
    mkdir -p "$root/tests/data/fuzz/$target"
    "$build/tests/fuzz/fuzz_$target" "$corpus" "$root/tests/data/fuzz-cases/$target" "$root/tests/data/fuzz/$target" \
        -runs="$runs" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" >"$build/fuzz-$target.log" 2>&1 || true
}

pending=("$@")
while ((${#pending[@]} > 0)); do
    batch=("${pending[@]:0:parallel}")
    pending=("${pending[@]:parallel}")
    for target in "${batch[@]}"; do run "$target" & done
    wait
done

status=0
printf '%-12s %12s %8s %9s %9s %8s %9s\n' target executions "exec/s" coverage features corpus findings
for target in "$@"; do
    log="$build/fuzz-$target.log"
    executions="$(awk '/stat::number_of_executed_units/ { print $2 }' "$log" | tail -1)"
    speed="$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log" | tail -1)"
    last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
    coverage="$(grep -o 'cov: [0-9]*' <<<"$last" | awk '{ print $2 }')"
    features="$(grep -o 'ft: [0-9]*' <<<"$last" | awk '{ print $2 }')"
    corpus="$(grep -o 'corp: [0-9]*' <<<"$last" | awk '{ print $2 }')"
    found="$(find "$build/fuzz-findings" -name "$target-*" | wc -l)"
    printf '%-12s %12s %8s %9s %9s %8s %9s\n' "$target" "${executions:-?}" "${speed:-?}" "${coverage:-?}" \
        "${features:-?}" "${corpus:-?}" "$found"
    if [[ "$found" != 0 || -z "$executions" ]]; then status=1; fi
done

exit $status
