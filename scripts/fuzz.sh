#!/usr/bin/env bash
# Runs each libFuzzer target for a while, starting from the corpus kept with
# the tests, and reports executions, coverage and findings.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS TARGET...
#
# New inputs collect in BUILD_DIR/fuzz-corpus/TARGET; a finding is saved as
# BUILD_DIR/fuzz-findings/TARGET-crash-… and makes the script fail.
# `make fuzz-merge` folds what was found into the kept corpus, minimized.
set -euo pipefail
build="$1"; seconds="$2"; shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"
status=0
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

printf '%-12s %12s %10s %10s %9s\n' target executions "exec/s" coverage findings
for target in "$@"; do
    corpus="$build/fuzz-corpus/$target"
    findings="$build/fuzz-findings"
    log="$build/fuzz-$target.log"
    mkdir -p "$corpus" "$findings"

    # Options tuned for inputs the size of real files; a slow or greedy
    # input is a finding too.
    "$build/tests/fuzz/fuzz_$target" "$corpus" "$root/tests/data/fuzz/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" >"$log" 2>&1 || true

    executions="$(awk '/stat::number_of_executed_units/ { print $2 }' "$log" | tail -1)"
    speed="$(awk '/stat::average_exec_per_sec/ { print $2 }' "$log" | tail -1)"
    coverage="$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{ print $2 }')"
    found="$(find "$findings" -name "$target-*" | wc -l)"
    printf '%-12s %12s %10s %10s %9s\n' "$target" "${executions:-?}" "${speed:-?}" "${coverage:-?}" "$found"
    if [[ "$found" != 0 || -z "$executions" ]]; then status=1; fi
done

exit $status
