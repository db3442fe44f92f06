#!/usr/bin/env bash
# Runs a Windows program under wine, as the Windows build's tests do.
#
# The wine prefix (WINEPREFIX, or ~/.wine) is made first, by the first run
# that finds it missing while the others wait: wine makes one at its first
# start, and programs started at once would each try to.
#
# Wine itself sometimes fails to start a program (as with "wine: failed to
# map the shared user data"): then it is started once more. That is told
# from a failure of the program by all of: a status that is not 0, nothing
# on standard output, and a line of standard error beginning "wine: " that
# is not about an exception the program raised. With WINEDEBUG=-all such a
# start can also end with status 1 and nothing on either stream, which no
# program these tests start gives (optswap's status 1 always comes with a
# line on standard error): that start is made once more too. Standard error
# of the first start is held back until then, so a second start leaves only
# its own; standard output is held too, as a start that wrote any is never
# repeated.
#
# Usage: wine_retrying.sh WINE PROGRAM [ARGUMENT...]
set -uo pipefail

wine=$1
shift

prefix=${WINEPREFIX:-$HOME/.wine}
parent=$(dirname "$prefix")
mkdir -p "$parent" && (
    flock 9
    [[ -d $prefix/drive_c ]] || WINEDEBUG=-all "$wine" wineboot --init >/dev/null 2>&1
) 9<"$parent"

# Without room for what the first start prints, a single start.
out=$(mktemp 2>/dev/null) || exec "$wine" "$@"
err=$(mktemp 2>/dev/null) || { rm -f "$out"; exec "$wine" "$@"; }

"$wine" "$@" >"$out" 2>"$err"
status=$?
wine_failed() {
    ((status != 0)) && [[ ! -s $out ]] || return 1
    if [[ -s $err ]]; then
        grep -q '^wine: ' "$err" && ! grep -q '^wine: Unhandled' "$err"
    else
        ((status == 1))
    fi
}
if wine_failed; then
    rm -f "$out" "$err"
    exec "$wine" "$@"
fi
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit "$status"
