#!/usr/bin/env bash
# Times two bench builds of optswap against each other on the same inputs,
# in one run, the two taking turns on every figure: the conversions of each
# kind of option file on all processors and on one, the large binary file,
# and the small conversions. Prints each figure's medians and the ratio
# new / old, and marks a ratio above OPTSWAP_COMPARE_LIMIT (1.03).
#
# Usage: bench/compare_builds.sh OLD_BUILD_DIR [NEW_BUILD_DIR]   (default new: build/bench)
# Environment: OPTSWAP_BENCH_MEGABYTES (200), OPTSWAP_BENCH_RUNS (11),
#              OPTSWAP_BENCH_SMALL_RUNS (301), OPTSWAP_COMPARE_LIMIT (1.03)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
old_build=$(cd "${1:?usage: compare_builds.sh OLD_BUILD_DIR [NEW_BUILD_DIR]}" && pwd)
new_build=$(cd "${2:-$source_dir/build/bench}" && pwd)
limit=${OPTSWAP_COMPARE_LIMIT:-1.03}

source "$source_dir/bench/timing.sh"
bench_sizes

bench_workspace "$new_build"
old=$(installed_copy "$old_build/optswap" "$work/old")
new=$(installed_copy "$new_build/optswap" "$work/new")
cd "$work"

# One line: label, old median, new median (seconds).
compare_row() {
    awk -v label="$1" -v old="$2" -v new="$3" -v limit="$limit" 'BEGIN {
        ratio = new / old
        printf "%-40s %9.2f ms %9.2f ms %7.3fx %s\n", label, old * 1000, new * 1000, ratio,
               ratio <= limit ? "" : "above " limit "x"
    }'
}

rows=()
# Both jobs of a figure, old first; the medians land in seconds.
compare() {
    local label=$1 processor=$2 count=$3
    shift 3
    measure_on "$processor" "$count" "$old" "$@" -- "$new" "$@"
    rows+=("$(compare_row "$label" "${seconds[0]}" "${seconds[1]}")")
}

one_processor=$(first_processor)
for kind in mixed dense warnings comments long-comments long-options; do
    compare "$kind: all CPUs" "" "$runs" "$kind.cfg" out.ox
    compare "$kind: one CPU" "$one_processor" "$runs" "$kind.cfg" out.ox
done
compare "binary to text, ${megabytes} MB" "" "$runs" large.ox out.cfg
compare "small: 1,386-byte file to /dev/null" "" "$small_runs" small.ox /dev/null
compare "small: ten-line file to /dev/null" "" "$small_runs" small.cfg /dev/null
compare "small into a file: 1,386 bytes" "" "$small_runs" small.ox small-out.cfg
compare "small into a file: ten lines" "" "$small_runs" small.cfg small-out.ox

printf "%-40s %12s %12s %8s\n" figure old new ratio
printf '%s\n' "${rows[@]}"
