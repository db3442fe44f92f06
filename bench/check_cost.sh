#!/usr/bin/env bash
# Times what judging a file costs against converting it, in one run, the two
# taking turns on every figure: `optswap --check FILE` against the classic
# `optswap FILE /dev/null`, for every kind of option file (on all processors
# and on one), the large binary file and the small files. Prints each
# figure's medians and the ratio check / classic, and marks a ratio above
# OPTSWAP_CHECK_LIMIT (1.5); exits with 1 when one is.
#
# Usage: bench/check_cost.sh [BUILD_DIR]     (default: build/bench)
# Environment: OPTSWAP_BENCH_MEGABYTES (200), OPTSWAP_BENCH_RUNS (11),
#              OPTSWAP_BENCH_SMALL_RUNS (301), OPTSWAP_CHECK_LIMIT (1.5)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/bench}" && pwd)
limit=${OPTSWAP_CHECK_LIMIT:-1.5}

source "$source_dir/bench/timing.sh"
bench_sizes

bench_workspace "$build_dir"
optswap=$(installed_copy "$build_dir/optswap" "$work/bin")
cd "$work"

missed=0
rows=()
# The classic conversion to /dev/null first, then the check of the same file,
# which fails where the file draws a warning; both print their messages to
# /dev/null.
compare() {
    local label=$1 processor=$2 count=$3 file=$4
    local status=0
    "$optswap" --check "$file" 2>/dev/null || status=$?
    measure_on "$processor" "$count" --stderr=/dev/null "$optswap" "$file" /dev/null \
        -- --stderr=/dev/null --status="$status" "$optswap" --check "$file"
    rows+=("$(awk -v label="$label" -v old="${seconds[0]}" -v new="${seconds[1]}" -v limit="$limit" 'BEGIN {
        ratio = new / old
        printf "%-40s %9.2f ms %9.2f ms %7.3fx %s\n", label, old * 1000, new * 1000, ratio,
               ratio <= limit ? "" : "above " limit "x"
        exit ratio <= limit ? 0 : 1
    }')") || missed=1
}

one_processor=$(first_processor)
for kind in mixed dense warnings comments long-comments long-options; do
    compare "$kind: all CPUs" "" "$runs" "$kind.cfg"
    compare "$kind: one CPU" "$one_processor" "$runs" "$kind.cfg"
done
compare "binary to text, ${megabytes} MB" "" "$runs" large.ox
compare "small: 1,386-byte file" "" "$small_runs" small.ox
compare "small: ten-line file" "" "$small_runs" small.cfg

printf "%-40s %12s %12s %8s\n" figure classic check ratio
printf '%s\n' "${rows[@]}"
exit "$missed"
