#!/usr/bin/env bash
# Times optswap against plain reading of the same files, all in one run, and
# tells whether each speed and memory target is met, for every kind of
# option file the generator makes:
#   text to binary, all processors      <= 4 x  cat FILE > /dev/null (12 processors or more)
#   text to binary, one processor       >= 300 MB/s option-dense, 450 mixed or warning-heavy,
#                                          2000 comment-heavy or long lines; and ns per option
#   binary to text, large binary file   <= 2.5 x  cat FILE > DEST (same file system)
#   small conversions                   <= 1.15 x a static program that prints one line
#                                          (to /dev/null) or copies a file through a
#                                          temporary file and a rename (into a file)
#   peak resident memory                at most 32 MiB, and within 1 MiB of that for a
#                                          tenth of the input
# The warning-heavy kind is also timed with its warnings written to a file.
# Every figure is a median over several runs, each job taking turns with its
# baseline (bench/run_timed.cpp). Needs only bash, awk and coreutils besides
# the bench build (no hyperfine); exits with 1 when a target is missed. The
# inputs come from bench/generate_inputs in a temporary directory that is
# removed at the end (about 10 x MEGABYTES of disk space while it runs).
#
# Usage: bench/run_benchmarks.sh [BUILD_DIR]     (default: build/bench)
# Environment: OPTSWAP_BENCH_MEGABYTES (200), OPTSWAP_BENCH_RUNS (11),
#              OPTSWAP_BENCH_SMALL_RUNS (301)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/bench}" && pwd)

optswap=$build_dir/optswap
run_timed=$build_dir/bench/run_timed
print_line=$build_dir/bench/print_line
copy_file=$build_dir/bench/copy_file
generate_inputs=$build_dir/bench/generate_inputs
for program in "$optswap" "$run_timed" "$print_line" "$copy_file" "$generate_inputs"; do
    [[ -x $program ]] || { echo "missing $program: build the bench preset first" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$source_dir/bench/timing.sh"
bench_sizes
for program in optswap run_timed print_line copy_file generate_inputs; do
    printf -v "$program" '%s' "$(installed_copy "${!program}" "$work/bin")"
done

# Every input is converted once first, so no figure times a conversion that
# fails (warnings are part of some kinds).
check_conversion() {
    local source=$1 destination=$2 expected_size=$3
    if ! "$optswap" "$source" "$destination" >/dev/null; then
        echo "optswap failed to convert $source" >&2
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
        printf "%-40s %9.2f ms %9.2f ms  %-15s %7.2fx   %-14s %s\n",
               label, subject * 1000, base * 1000, base_name, ratio, target, met
    }'
}

# One processor: throughput and the cost of each option. Arguments: label,
# seconds, bytes, options, least MB/s (empty: no target).
speed_row() {
    awk -v label="$1" -v seconds="$2" -v bytes="$3" -v options="$4" -v least="$5" 'BEGIN {
        rate = bytes / seconds / 1e6
        per_option = options > 0 ? seconds / options * 1e9 : 0
        target = least == "" ? "" : ">= " least " MB/s"
        met = least == "" ? "info" : rate >= least ? "yes" : "NO"
        printf "%-40s %9.2f ms %8.0f MB/s %7.1f ns/option   %-14s %s\n",
               label, seconds * 1000, rate, per_option, target, met
    }'
}

# Arguments: label, peak KiB for the large input, for the smaller one, the
# smaller one's name.
memory_row() {
    awk -v label="$1" -v large="$2" -v small="$3" -v small_name="$4" 'BEGIN {
        growth = large - small
        met = growth <= 1024 && large <= 32768 ? "yes" : "NO"
        printf "%-40s %8d KiB %8d KiB  %-15s %+5d KiB   %-14s %s\n",
               label, large, small, small_name, growth, "<= +1024, 32 MiB", met
    }'
}

measure() { measure_on "" "$@"; }

measure_on_one_processor() { measure_on "$(first_processor)" "$@"; }

processors=$(nproc)
kinds=(mixed dense warnings comments long-comments long-options)
# The least MB/s on one processor, by kind.
declare -A least_rate=([mixed]=450 [dense]=300 [warnings]=450 [comments]=2000
                       [long-comments]=2000 [long-options]=300)
# With 12 processors or more, every kind within 4 x reading the file.
all_limit=""
(( processors >= 12 )) && all_limit=4

echo "optswap benchmark on $processors CPUs, $(uname -sr); ${megabytes} MB inputs in $work"
"$generate_inputs" "$work" "$megabytes"
cd "$work"
for kind in "${kinds[@]}"; do
    check_conversion "$kind.cfg" out.ox 1386
done
check_conversion large.ox out.cfg ""
check_conversion small.ox small-out.cfg ""
check_conversion small.cfg small-out.ox 1386

echo "Timing (medians of $runs runs; small conversions: $small_runs runs) ..."
rows=()
for kind in "${kinds[@]}"; do
    bytes=$(wc -c <"$kind.cfg")
    options=$(cat "$kind.options")
    # Warnings go to standard output: run_timed sends it to /dev/null.
    measure "$runs" cat "$kind.cfg" -- "$optswap" "$kind.cfg" out.ox -- "$optswap" "$kind-tenth.cfg" out.ox
    rows+=("$(time_row "$kind: all $processors CPUs" "${seconds[1]}" "${seconds[0]}" "cat > /dev/null" "$all_limit")")
    rows+=("$(memory_row "$kind: peak memory" "${peak_kib[1]}" "${peak_kib[2]}" "a tenth")")
    measure_on_one_processor "$runs" "$optswap" "$kind.cfg" out.ox
    rows+=("$(speed_row "$kind: one CPU" "${seconds[0]}" "$bytes" "$options" "${least_rate[$kind]}")")
done
# The warning-heavy kind again with its warnings kept in a file, as a build
# log keeps them, rather than thrown away (for information).
measure "$runs" cat warnings.cfg -- --stdout=warnings.log "$optswap" warnings.cfg out.ox
rows+=("$(time_row "warnings into a file: all $processors CPUs" "${seconds[1]}" "${seconds[0]}" "cat > /dev/null" "")")
measure_on_one_processor "$runs" --stdout=warnings.log "$optswap" warnings.cfg out.ox
rows+=("$(speed_row "warnings into a file: one CPU" "${seconds[0]}" "$(wc -c <warnings.cfg)" \
    "$(cat warnings.options)" "")")
# Replacing out.cfg, optswap syncs it first; cat > DEST does not, and the
# sync waits for the data cat left behind as well. Two more figures tell
# the parts apart: the conversion to standard output (no sync), and a copy
# that replaces its destination the same way (bench/copy_file).
measure "$runs" --stdout=copy.ox cat large.ox -- "$optswap" large.ox out.cfg -- "$optswap" large-tenth.ox out.cfg \
    -- --stdout=stream.cfg "$optswap" large.ox /dev/stdout -- "$copy_file" large.ox copied-large.ox
b2t_cat=${seconds[0]} b2t=${seconds[1]} b2t_kib=${peak_kib[1]} b2t_tenth_kib=${peak_kib[2]}
b2t_stream=${seconds[3]} b2t_copy=${seconds[4]}
# The small conversions to /dev/null stand against a program that prints
# one line; into a file, replaced on every run, against one that copies a
# file through a temporary file and a rename.
measure "$small_runs" "$print_line" -- "$copy_file" small.ox copied.ox \
    -- "$optswap" small.ox /dev/null -- "$optswap" small.cfg /dev/null \
    -- "$optswap" small.ox small-out.cfg -- "$optswap" small.cfg small-out.ox
line=${seconds[0]} copy=${seconds[1]} small_b2t=${seconds[2]} small_t2b=${seconds[3]}
small_b2t_file=${seconds[4]} small_t2b_file=${seconds[5]}

table=$(
    printf "%-40s %12s %12s  %-15s %8s   %-14s %s\n" figure optswap baseline "" ratio target met
    printf '%s\n' "${rows[@]}"
    time_row "binary to text, ${megabytes} MB" "$b2t" "$b2t_cat" "cat > DEST" 2.5
    time_row "binary to text, to standard output" "$b2t_stream" "$b2t_cat" "cat > DEST" ""
    time_row "binary to text, ${megabytes} MB" "$b2t" "$b2t_copy" "durable copy" ""
    memory_row "binary to text: peak memory" "$b2t_kib" "$b2t_tenth_kib" "a tenth"
    time_row "small: 1,386-byte file to /dev/null" "$small_b2t" "$line" "one-line static" 1.15
    time_row "small: ten-line file to /dev/null" "$small_t2b" "$line" "one-line static" 1.15
    time_row "small into a file: 1,386 bytes" "$small_b2t_file" "$copy" "static copy" 1.15
    time_row "small into a file: ten lines" "$small_t2b_file" "$copy" "static copy" 1.15
)
echo
echo "$table"
if grep -q ' NO$' <<<"$table"; then
    echo "Some targets are missed."
    exit 1
fi
echo "Every target is met."
