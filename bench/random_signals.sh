#!/usr/bin/env bash
# Sends signals to runs at random moments and counts what each left behind.
# Every trial converts an option file of 14 MB over a destination
# of old contents, replaced through a new file beside it or, every other
# trial, rewritten in place (in a directory the user may not write), and
# sends one signal at a moment drawn between the start and a little after
# the end of a typical run: one of the signals the program catches, drawn
# at random, or, every eighth trial, SIGKILL.
# Counted, each of which must be 0:
#   neither old nor new    a destination that is neither the old file nor the new
#   replaced, yet ended    a run ended by a signal whose destination was replaced
#   reported wrongly       a run that ended with 0 and left the old file, or with
#                          another status
#   debris                 any other file left in the destination's directory
#                          or in TMPDIR
# A SIGKILL cannot be answered: its trials count only debris, and not the
# result that a kill leaves beside the destination under its ".optswap-"
# name in the documented window (finished, between its naming and its
# rename; or its first part, where no unnamed file can be made), counted
# apart, nor, in place, a file partly rewritten. Exits with 1 when a count
# is not 0.
#
# Usage: bench/random_signals.sh [BUILD_DIR]     (default: build/bench)
# Environment: OPTSWAP_SIGNAL_TRIALS (400), OPTSWAP_SIGNAL_SEED (random),
#              TMPDIR (where the trials run)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/bench}" && pwd)
trials=${OPTSWAP_SIGNAL_TRIALS:-400}
seed=${OPTSWAP_SIGNAL_SEED:-$$}
[[ -x $build_dir/optswap ]] || { echo "missing $build_dir/optswap: build it first" >&2; exit 2; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
source "$source_dir/bench/timing.sh"
optswap=$(installed_copy "$build_dir/optswap" "$work/bin")

# As root the runs go as an unprivileged user, whom the unwritable directory stops.
as_user=()
[[ $(id -u) -eq 0 ]] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

mkdir -m 1777 "$work/tmp" "$work/runs"
export TMPDIR=$work/tmp
# The example option file but its -D lines, which would outgrow their item, 20,000 times.
source_file=$work/settings.txt
options=$(grep -av -- '^-D' "$source_dir/examples/DAZOVI.CFG"; printf x)
options=${options%x}
for ((copy = 0; copy < 20000; ++copy)); do
    printf '%s' "$options"
done >"$source_file"
old_contents="old contents, longer than nothing"
"$optswap" "$source_file" "$work/new" >/dev/null
new_contents=$(od -An -tx1 "$work/new" | tr -d ' \n')

# The caught signals by number: the named ones this system has, and the real-time ones.
signals=()
for name in HUP INT QUIT USR1 USR2 PIPE ALRM TERM XCPU VTALRM PROF IO STKFLT PWR; do
    if number=$(kill -l "$name" 2>/dev/null); then
        signals+=("$number")
    fi
done
for ((number = $(kill -l RTMIN); number <= $(kill -l RTMAX); ++number)); do
    signals+=("$number")
done
kill_signal=$(kill -l KILL)

# The destination of a trial, old contents in place, in a directory that
# takes new files or not.
prepare() {
    local in_place=$1
    rm -rf "$work/runs/dir"
    mkdir -m 777 "$work/runs/dir"
    printf '%s' "$old_contents" >"$work/runs/dir/out.ox"
    chmod 666 "$work/runs/dir/out.ox"
    ((in_place)) && chmod 555 "$work/runs/dir"
    return 0
}

contents_of() { od -An -tx1 "$1" | tr -d ' \n'; }

# How long a run takes here, in microseconds, from five.
run_ns=0
for _ in 1 2 3 4 5; do
    prepare 0
    started=$(date +%s%N)
    "${as_user[@]}" "$optswap" "$source_file" "$work/runs/dir/out.ox" >/dev/null
    run_ns=$((run_ns + $(date +%s%N) - started))
done
run_us=$((run_ns / 5000))

# A pipe that never has data: reading it with a timeout waits without
# starting a program, which would take longer than the wait itself.
exec {never_ready}<> <(:)

RANDOM=$seed
neither=0 replaced_yet_ended=0 reported_wrongly=0 debris=0 killed=0 ended_by_signal=0 finished=0 left_in_window=0
old_hex=$(printf '%s' "$old_contents" | od -An -tx1 | tr -d ' \n')
for ((trial = 0; trial < trials; ++trial)); do
    in_place=$((trial % 2))
    signal=${signals[RANDOM % ${#signals[@]}]}
    ((trial % 8 == 7)) && signal=$kill_signal
    delay_us=$(((RANDOM * 32768 + RANDOM) % (run_us * 6 / 5 + 1)))
    prepare "$in_place"
    ( ulimit -c 0; exec "${as_user[@]}" "$optswap" "$source_file" "$work/runs/dir/out.ox" >/dev/null 2>&1 ) &
    pid=$!
    printf -v pause '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000))
    read -r -t "$pause" -u "$never_ready" || true
    kill -s "$signal" "$pid" 2>/dev/null || true
    status=0
    { wait "$pid"; } 2>/dev/null || status=$?  # without the shell's report of the signal
    chmod 777 "$work/runs/dir"
    left=$(contents_of "$work/runs/dir/out.ox")
    others=()
    for entry in "$work/runs/dir"/.[!.]* "$work/runs/dir"/* "$work/tmp"/.[!.]* "$work/tmp"/*; do
        if [[ -e $entry && $entry != "$work/runs/dir/out.ox" ]]; then
            others+=("$entry")
        fi
    done
    if ((signal == kill_signal)); then
        killed=$((killed + 1))
        for entry in "${others[@]}"; do
            if [[ $entry == "$work/runs/dir/.optswap-"* && $new_contents == "$(contents_of "$entry")"* ]]; then
                left_in_window=$((left_in_window + 1))
            else
                debris=$((debris + 1))
            fi
        done
    else
        debris=$((debris + ${#others[@]}))
        if [[ $left != "$old_hex" && $left != "$new_contents" ]]; then
            neither=$((neither + 1))
        fi
        if ((status > 128 && status < 255)); then
            ended_by_signal=$((ended_by_signal + 1))
            if [[ $left == "$new_contents" ]]; then
                replaced_yet_ended=$((replaced_yet_ended + 1))
            fi
        elif ((status == 0)); then
            finished=$((finished + 1))
            if [[ $left != "$new_contents" ]]; then
                reported_wrongly=$((reported_wrongly + 1))
            fi
        else
            reported_wrongly=$((reported_wrongly + 1))
        fi
    fi
    rm -rf "$work/tmp"/.[!.]* "$work/tmp"/*
done

printf 'trials: %d (seed %d), a run taking about %d us; %d ended by the signal, %d finished, %d killed\n' \
    "$trials" "$seed" "$run_us" "$ended_by_signal" "$finished" "$killed"
printf 'results left beside the destination by SIGKILL in the documented window: %d\n' "$left_in_window"
printf '%-24s %d\n' "neither old nor new" "$neither" "replaced, yet ended" "$replaced_yet_ended" \
    "reported wrongly" "$reported_wrongly" "debris" "$debris"
((neither + replaced_yet_ended + reported_wrongly + debris == 0))
