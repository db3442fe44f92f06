# Shared by the benchmark scripts: running jobs in turns through run_timed
# and where they run. Expects run_timed to name the timer (bench_workspace
# sets it).

# Copies program into directory and prints the copy's path. Every program
# runs from a copy, as it would once installed: a file just written by the
# linker, in small writes, sits in the page cache in small pieces, and each
# start of it then costs more (here about 50 us for optswap and a third of
# that for the one-line program); a copy made in large writes, like a file
# read back from the disk, does not.
installed_copy() {
    mkdir -p "$2"
    cp "$1" "$2/"
    printf '%s\n' "$2/$(basename "$1")"
}

# Runs the jobs given (separated by "--") and puts their medians into the
# arrays seconds and peak_kib, in the order of the jobs; on the processor
# given first, or on all of them when it is empty.
measure_on() {
    local processor=$1 count=$2
    shift 2
    local runner=("$run_timed")
    [[ -n $processor ]] && runner=(taskset -c "$processor" "$run_timed")
    seconds=()
    peak_kib=()
    local time kib
    while read -r time kib; do
        seconds+=("$time")
        peak_kib+=("$kib")
    done < <("${runner[@]}" "$count" "$@")
}

# The first processor of this process's set.
first_processor() { taskset -pc $$ | sed 's/.*: //; s/[,-].*//'; }

# The sizes of a benchmark run, from its environment (each script's usage
# names the variables).
bench_sizes() {
    megabytes=${OPTSWAP_BENCH_MEGABYTES:-200}
    runs=${OPTSWAP_BENCH_RUNS:-11}
    small_runs=${OPTSWAP_BENCH_SMALL_RUNS:-301}
}

# Makes the scratch directory work, removed at exit, holding the inputs of
# build's generate_inputs (of megabytes) and the copy of its run_timed.
bench_workspace() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    run_timed=$(installed_copy "$1/bench/run_timed" "$work/bin")
    "$1/bench/generate_inputs" "$work" "$megabytes"
}
