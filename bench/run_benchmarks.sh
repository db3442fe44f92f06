#!/usr/bin/env bash
# Times optswap against plain reading of the same files, all in one run, and
# tells whether each speed and memory target is met:
#   text to binary, large option file   <= 4 x  cat FILE > /dev/null
#   binary to text, large binary file   <= 4 x  cat FILE > DEST (same file system)
#   small conversions to standard output <= 1.2 x a static program that prints one line
#   peak resident memory, large input   within 1 MiB of that for a 1 KB input
# Every figure is a median over several runs, each job taking turns with its
# baseline (bench/run_timed.cpp). Needs only bash, awk and coreutils besides
# the bench build (no hyperfine); exits with 1 when a target is missed. The
# inputs come from bench/generate_inputs in a temporary directory that is
# removed at the end (about 3.5 x MEGABYTES of disk space while it runs).
#
# Usage: bench/run_benchmarks.sh [BUILD_DIR]     (default: build/bench)
# Environment: OPTSWAP_BENCH_MEGABYTES (200), OPTSWAP_BENCH_RUNS (11),
#              OPTSWAP_BENCH_SMALL_RUNS (301)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/bench}" && pwd)
megabytes=${OPTSWAP_BENCH_MEGABYTES:-200}
runs=${OPTSWAP_BENCH_RUNS:-11}
small_runs=${OPTSWAP_BENCH_SMALL_RUNS:-301}

optswap=$build_dir/optswap
run_timed=$build_dir/bench/run_timed
print_line=$build_dir/bench/print_line
generate_inputs=$build_dir/bench/generate_inputs
for program in "$optswap" "$run_timed" "$print_line" "$generate_inputs"; do
    [[ -x $program ]] || { echo "missing $program: build the bench preset first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every input is converted once first, so no figure times a conversion that
# fails or warns on every line.
check_clean_conversion() {
    local source=$1 destination=$2 expected_size=$3
    local said
    said=$("$optswap" "$source" "$destination")
    if [[ $(wc -l <<<"$said") -ne 1 ]]; then
        echo "optswap warned while converting $source:" >&2
        head -n 5 <<<"$said" >&2
        exit 2
    fi
    if [[ -n $expected_size && $(wc -c <"$destination") -ne $expected_size ]]; then
        echo "optswap wrote $(wc -c <"$destination") bytes for $source, not $expected_size" >&2
        exit 2
    fi
}

# Prints one line of the table. Arguments: label, subject median, baseline
# median (seconds), baseline name, limit as a ratio (empty: no target).
time_row() {
    awk -v label="$1" -v subject="$2" -v base="$3" -v base_name="$4" -v limit="$5" 'BEGIN {
        ratio = subject / base
        target = limit == "" ? "" : "<= " limit "x"
        met = limit == "" ? "info" : ratio <= limit ? "yes" : "NO"
        printf "%-34s %9.2f ms %9.2f ms  %-15s %7.2fx   %-14s %s\n",
               label, subject * 1000, base * 1000, base_name, ratio, target, met
    }'
}

# Arguments: label, peak KiB for the large input, peak KiB for the 1 KB input.
memory_row() {
    awk -v label="$1" -v large="$2" -v small="$3" 'BEGIN {
        growth = large - small
        met = growth <= 1024 ? "yes" : "NO"
        printf "%-34s %8d KiB %8d KiB  %-15s %+4d KiB   %-14s %s\n",
               label, large, small, "1 KB input", growth, "<= +1024 KiB", met
    }'
}

# Runs the jobs given (separated by "--") and puts their medians into the
# arrays seconds and peak_kib, in the order of the jobs.
measure() {
    local count=$1
    shift
    seconds=()
    peak_kib=()
    local time kib
    while read -r time kib; do
        seconds+=("$time")
        peak_kib+=("$kib")
    done < <("$run_timed" "$count" "$@")
}

echo "optswap benchmark on $(nproc) CPUs, $(uname -sr); ${megabytes} MB inputs in $work"
"$generate_inputs" "$work" "$megabytes"
cd "$work"
check_clean_conversion large.cfg out.ox 1386
check_clean_conversion large.ox out.cfg ""
check_clean_conversion small.ox small-out.cfg ""
check_clean_conversion small.cfg small-out.ox 1386

echo "Timing (medians of $runs runs; small conversions: $small_runs runs) ..."
measure "$runs" cat large.cfg -- "$optswap" large.cfg out.ox
t2b_cat=${seconds[0]} t2b=${seconds[1]} t2b_kib=${peak_kib[1]}
measure "$runs" --stdout=copy.ox cat large.ox -- "$optswap" large.ox out.cfg
b2t_cat=${seconds[0]} b2t=${seconds[1]} b2t_kib=${peak_kib[1]}
# The small conversions write to standard output, as the one-line program
# does. The same conversions into a file, replaced on every run, add what
# the file system takes to create the temporary file and rename it over the
# old one; they are shown for information.
measure "$small_runs" "$print_line" \
    -- "$optswap" small.ox /dev/stdout -- "$optswap" small.cfg /dev/stdout \
    -- "$optswap" small.ox small-out.cfg -- "$optswap" small.cfg small-out.ox
line=${seconds[0]} small_b2t=${seconds[1]} small_t2b=${seconds[2]}
small_b2t_file=${seconds[3]} small_t2b_file=${seconds[4]}
measure "$runs" "$optswap" kilobyte.cfg kilobyte-out.ox -- "$optswap" kilobyte.ox kilobyte-out.cfg
kilobyte_t2b_kib=${peak_kib[0]} kilobyte_b2t_kib=${peak_kib[1]}

table=$(
    printf "%-34s %12s %12s  %-15s %8s   %-14s %s\n" figure optswap baseline "" ratio target met
    time_row "text to binary, ${megabytes} MB" "$t2b" "$t2b_cat" "cat > /dev/null" 4
    time_row "binary to text, ${megabytes} MB" "$b2t" "$b2t_cat" "cat > DEST" 4
    time_row "small: 1,386-byte file to text" "$small_b2t" "$line" "one-line static" 1.2
    time_row "small: ten-line file to binary" "$small_t2b" "$line" "one-line static" 1.2
    time_row "small into a file: 1,386 bytes" "$small_b2t_file" "$line" "one-line static" ""
    time_row "small into a file: ten lines" "$small_t2b_file" "$line" "one-line static" ""
    memory_row "peak memory, text to binary" "$t2b_kib" "$kilobyte_t2b_kib"
    memory_row "peak memory, binary to text" "$b2t_kib" "$kilobyte_b2t_kib"
)
echo
echo "$table"
if grep -q ' NO$' <<<"$table"; then
    echo "Some targets are missed."
    exit 1
fi
echo "Every target is met."
