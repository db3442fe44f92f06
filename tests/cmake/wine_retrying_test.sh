#!/usr/bin/env bash
# The wine wrapper of the Windows build's tests, with a fake wine that acts
# out, start by start, what a plan says: the prefix is made once before
# the first start; a start wine itself failed (saying so, or with status 1
# and nothing written) is made once more; a failure
# of the program, or a start that wrote to standard output, is not, and
# keeps its status and what it printed.
# Usage: wine_retrying_test.sh WINE_RETRYING
set -uo pipefail

wrapper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The fake wine: "wineboot --init" makes the prefix; any other command line
# is a start of a program, acted as the next line of the plan says.
fake=$work/wine
cat >"$fake" <<'FAKE'
#!/usr/bin/env bash
if [[ $1 == wineboot ]]; then
    echo "wineboot $*" >>"$FAKE_LOG"
    sleep 0.2
    mkdir -p "$WINEPREFIX/drive_c"
    exit 0
fi
[[ -d $WINEPREFIX/drive_c ]] || echo "started without a prefix" >>"$FAKE_LOG"
act=$(head -n 1 "$FAKE_PLAN")
sed -i 1d "$FAKE_PLAN"
echo "start $act" >>"$FAKE_LOG"
case $act in
    start_fails) echo "wine: failed to map the shared user data: c0000018" >&2; exit 1 ;;
    start_fails_silently) exit 1 ;;
    program_fails_silently) exit 2 ;;
    program_fails) echo "fopen: Permission denied" >&2; exit 3 ;;
    fails_after_output) printf 'Config Utility\n'; echo "wine: failed to map the shared user data: c0000018" >&2; exit 1 ;;
    program_crashes) echo "wine: Unhandled page fault on read access to 0000000000000000" >&2; exit 5 ;;
    succeeds_with_a_note) echo "wine: configuration updated" >&2; exit 0 ;;
    succeeds) printf 'ran:'; printf ' [%s]' "$@"; printf '\n'; echo "to standard error" >&2; exit 0 ;;
esac
FAKE
chmod +x "$fake"

# Runs the wrapper on a plan (one act per start) and checks its status, both
# outputs and the acts started: expect NAME PLAN STATUS STDOUT STDERR STARTS.
expect() {
    local name=$1 plan=$2 status=$3 out=$4 err=$5 starts=$6 actual started
    export WINEPREFIX=$work/$name/prefix FAKE_PLAN=$work/$name/plan FAKE_LOG=$work/$name/log
    mkdir -p "$work/$name/prefix/drive_c"
    printf '%s\n' $plan >"$FAKE_PLAN"
    bash "$wrapper" "$fake" 'C:\optswap.exe' 'a b.cfg' out.ox >"$work/$name/out" 2>"$work/$name/err"
    actual=$?
    started=$(sed -n 's/^start //p' "$FAKE_LOG" | paste -sd' ')
    if [[ $actual != "$status" ]]; then
        echo "FAIL $name: status $actual, not $status"
    elif [[ $(cat "$work/$name/out") != "$out" ]]; then
        echo "FAIL $name: standard output: $(cat "$work/$name/out")"
    elif [[ $(cat "$work/$name/err") != "$err" ]]; then
        echo "FAIL $name: standard error: $(cat "$work/$name/err")"
    elif [[ $started != "$starts" ]]; then
        echo "FAIL $name: started: $started, not $starts"
    else
        echo "ok   $name"
        return
    fi
    failures=$((failures + 1))
}

ran='ran: [C:\optswap.exe] [a b.cfg] [out.ox]'
map_failure='wine: failed to map the shared user data: c0000018'
expect wine_fails_to_start "start_fails succeeds" 0 "$ran" "to standard error" "start_fails succeeds"
expect wine_fails_to_start_twice "start_fails start_fails succeeds" 1 "" "$map_failure" "start_fails start_fails"
expect wine_fails_to_start_silently "start_fails_silently succeeds" 0 "$ran" "to standard error" \
    "start_fails_silently succeeds"
expect program_fails "program_fails succeeds" 3 "" "fopen: Permission denied" "program_fails"
expect program_fails_silently "program_fails_silently succeeds" 2 "" "" "program_fails_silently"
expect fails_after_writing_output "fails_after_output succeeds" 1 "Config Utility" "$map_failure" "fails_after_output"
expect program_crashes "program_crashes succeeds" 5 "" \
    "wine: Unhandled page fault on read access to 0000000000000000" "program_crashes"
expect succeeds_with_a_line_of_wine "succeeds_with_a_note succeeds" 0 "" "wine: configuration updated" \
    "succeeds_with_a_note"
expect succeeds "succeeds" 0 "$ran" "to standard error" "succeeds"

# A missing prefix is made once, before any program starts, however many
# runs start at once; one already made is left alone.
export WINEPREFIX=$work/fresh/prefix FAKE_PLAN=$work/fresh/plan FAKE_LOG=$work/fresh/log
mkdir -p "$work/fresh"
printf 'succeeds\n%.0s' 1 2 3 4 >"$FAKE_PLAN"
for run in 1 2 3 4; do
    bash "$wrapper" "$fake" "run$run" >/dev/null 2>&1 &
done
wait
boots=$(grep -c '^wineboot' "$FAKE_LOG")
if [[ $boots != 1 ]] || grep -q 'without a prefix' "$FAKE_LOG" || [[ $(grep -c '^start' "$FAKE_LOG") != 4 ]]; then
    echo "FAIL four runs on a missing prefix:"
    sed 's/^/    /' "$FAKE_LOG"
    failures=$((failures + 1))
else
    echo "ok   four runs on a missing prefix make it once, first"
fi
if grep -q '^wineboot' "$work/succeeds/log"; then
    echo "FAIL a run on a made prefix made it again"
    failures=$((failures + 1))
else
    echo "ok   a made prefix is left alone"
fi

if ((failures > 0)); then
    echo "$failures cases failed"
    exit 1
fi
