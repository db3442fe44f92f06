#!/usr/bin/env bash
# The Windows program, run under wine as a user runs it in a console: each
# case in a fresh folder, checking what it prints on standard output and
# standard error, its exit status, and every file it leaves, byte for byte.
# Every start of a program goes through the wrapper that makes wine's prefix
# first and starts it again where wine itself failed to, but those that a
# signal must reach, those whose standard output must be what it is (a
# pipe, the console, the source: the wrapper holds it in a file), and the
# helper that holds a file, which says when it holds it.
# Usage: end_to_end_test.sh WINE PROGRAM SOURCE_DIR FILE_HOLDER CONSOLE_TYPIST
# Exits 77 (skipped) when wine or script is not installed, or fails then
# where every test must run (OPTSWAP_REQUIRE_ALL_TESTS=1, as in CI).
set -uo pipefail

wine=$1
program=$2
sources=$3
file_holder=$4    # holds a file open without sharing it
console_typist=$5 # types keys into its console, then runs a program there
here=$sources/tests/program/windows
examples=$sources/examples
under_wine=(bash "$sources/cmake/wine_retrying.sh" "$wine")
# The console cases run wine on a terminal that script(1) makes.
for tool in "$wine" script; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed"
        [[ ${OPTSWAP_REQUIRE_ALL_TESTS:-} == 1 ]] && exit 1
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEPREFIX=$work/prefix
# A wine server kept running makes each start a tenth as long.
"${wine%/*}/wineserver" -p 2>/dev/null || wineserver -p 2>/dev/null
"${under_wine[@]}" cmd /c exit >/dev/null 2>&1

# The user the program runs as: this one, or, for the cases that need
# permissions to stop it, one whom they stop, with a wine of its own.
as_user=()
unprivileged=()
if [[ $(id -u) == 0 ]]; then
    chmod 755 "$work"
    mkdir "$work/nobody" && chown 65534:65534 "$work/nobody"
    unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups
                  env HOME="$work/nobody" WINEPREFIX="$work/nobody/prefix")
    "${unprivileged[@]}" "${under_wine[@]}" cmd /c exit >/dev/null 2>&1
fi

banner='Config Utility  Version 1.0  (c) 2026 The optswap developers'
failures=0
fail() {
    echo "FAIL $case_name: $*"
    failures=$((failures + 1))
}

# Starts a case in a folder of its own holding the given files, each given
# as NAME=FILE (a copy of FILE) or NAME:TEXT (TEXT as it is).
start() {
    case_name=$1
    shift
    folder=$work/$case_name
    mkdir -p "$folder"
    for entry in "$@"; do
        if [[ $entry == *=* ]]; then cp "${entry#*=}" "$folder/${entry%%=*}"
        else printf '%s' "${entry#*:}" > "$folder/${entry%%:*}"; fi
    done
}

# Runs the program on ARGS in the case's folder and checks its status and
# both outputs: expect STATUS STDOUT STDERR ARGS... (STDOUT after the banner
# line; each text as printf %b reads it, or =FILE for the bytes of FILE).
# Standard input is the file $input where one is named; where $piped names
# a file, the program reads it from a pipe and writes standard output into
# another, started by wine itself, as the wrapper would hold its output in
# a file.
expect() { expect_output "$banner"$'\n' "$@"; }

# The same for the scripting form, which prints no banner.
expect_script() { expect_output '' "$@"; }

expect_output() {
    local first=$1 status=$2 out=$3 err=$4
    shift 4
    if [[ -n ${piped:-} ]]; then
        (cd "$folder" && cat "$piped" | "${as_user[@]}" "$wine" "$program" "$@" 2> "$work/err" | cat > "$work/out"
         exit "${PIPESTATUS[1]}")
    elif [[ -n ${input:-} ]]; then
        (cd "$folder" && "${as_user[@]}" "${under_wine[@]}" "$program" "$@" < "$input" > "$work/out" 2> "$work/err")
    else
        (cd "$folder" && "${as_user[@]}" "${under_wine[@]}" "$program" "$@" > "$work/out" 2> "$work/err")
    fi
    local actual=$?
    [[ $actual == "$status" ]] || fail "exit status $actual, not $status"
    if [[ $out == =* ]]; then
        { printf '%s' "$first"; cat "${out#=}"; } | cmp -s - "$work/out" || fail "standard output is not ${out#=}"
    else
        printf '%s%b' "$first" "$out" | cmp -s - "$work/out" || fail "standard output: $(od -c "$work/out" | head -5)"
    fi
    printf '%b' "$err" | cmp -s - "$work/err" || fail "standard error: $(cat "$work/err")"
}

# Checks that the folder holds exactly these files, given as NAME=FILE (the
# bytes of FILE) or NAME:TEXT; a folder is listed as NAME/.
holds() {
    local expected=() entry name
    for entry in "$@"; do
        if [[ $entry == */ ]]; then name=${entry%/}
        elif [[ $entry == *=* ]]; then name=${entry%%=*}
            cmp -s "${entry#*=}" "$folder/$name" || fail "$name is not the bytes of ${entry#*=}"
        else name=${entry%%:*}
            printf '%s' "${entry#*:}" | cmp -s - "$folder/$name" || fail "$name does not hold ${entry#*:}"
        fi
        expected+=("$name")
    done
    local listed
    listed=$(cd "$folder" && find . -mindepth 1 -maxdepth 1 -printf '%P\n' | LC_ALL=C sort)
    [[ $listed == "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]] ||
        fail "the folder holds: $(echo $listed)"
}

text=$examples/DAZOVI.CFG    # option lines ended by CR LF
binary=$examples/OXCONFIG.OX # holds a 0x1A byte at offset 27
as_text=$here/OXCONFIG.cfg   # what the binary file converts to
# What the scripting form says of the binary file, named $1: two of its
# lines do not read back as the same setting.
example_findings() {
    printf '%s: warning: offset 686: -etracker.exe is written cut at its first "."\\n' "$1"
    printf '%s: warning: offset 812: -DMAX_ORBITS = 64: a blank in a name is not written\\n' "$1"
}

start option_file_to_binary DAZOVI.CFG="$text"
expect 0 '' '' DAZOVI.CFG out.ox
holds DAZOVI.CFG="$text" out.ox="$binary"

start binary_to_option_file_under_the_default_name OXCONFIG.OX="$binary"
expect 0 '' '' OXCONFIG.OX
holds OXCONFIG.OX="$binary" DAZOVI.CFG="$as_text"

start option_file_to_the_default_name DAZOVI.CFG="$text"
expect 0 '' '' DAZOVI.CFG
holds DAZOVI.CFG="$text" OXCONFIG.OX="$binary"

start replaces_an_existing_file OXCONFIG.OX="$binary" old.cfg:$'-mt\r\n'
expect 0 '' '' OXCONFIG.OX old.cfg
holds OXCONFIG.OX="$binary" old.cfg="$as_text"

start names_in_any_script 'Réglages Ωμέγα.cfg'="$text"
expect 0 '' '' 'Réglages Ωμέγα.cfg' '設定.ox'
holds 'Réglages Ωμέγα.cfg'="$text" '設定.ox'="$binary"

# The 200 MB file: the options of the example's first part over and over,
# then its -D lines once, sets what the example does.
start option_file_of_200_megabytes
defines_at=$(grep -b -m1 -- '-DDEBUG' "$text" | cut -d: -f1)
head -c "$defines_at" "$text" > "$work/part"
for _ in $(seq 15); do cat "$work/part" "$work/part" > "$work/twice" && mv "$work/twice" "$work/part"; done
for _ in $(seq 9); do cat "$work/part"; done > "$folder/large.cfg"
tail -c +$((defines_at + 1)) "$text" >> "$folder/large.cfg"
rm "$work/part"
expect 0 '' '' large.cfg large.ox
[[ $(stat -c %s "$folder/large.cfg") -gt 200000000 ]] || fail "large.cfg is under 200 MB"
rm "$folder/large.cfg"
holds large.ox="$binary"

start to_the_null_device DAZOVI.CFG="$text"
expect 0 '' '' DAZOVI.CFG NUL
holds DAZOVI.CFG="$text"

head -c 40 "$binary" > "$work/truncated.ox"
start failed_conversion_leaves_no_file bad.ox="$work/truncated.ox" kept.cfg:$'-mt\r\n'
expect 255 'Unexpected end of file on source file\n' '' bad.ox kept.cfg
expect 255 'Unexpected end of file on source file\n' '' bad.ox new.cfg
holds bad.ox="$work/truncated.ox" kept.cfg:$'-mt\r\n'

same='Source and destination are the same file\n'
start same_file a.ox="$binary"
expect 3 '' "$same" a.ox a.ox
expect 3 '' "$same" a.ox A.OX
expect 3 '' "$same" a.ox '.\a.ox'
ln -s a.ox "$folder/link.ox"
expect 3 '' "$same" a.ox link.ox
holds a.ox="$binary" link.ox="$binary"

start unusable_names DAZOVI.CFG="$text" locked.ox="$binary"
mkdir "$folder/folder"
chmod a-w "$folder/locked.ox"
expect 3 '' 'fopen: No such file or directory\n' missing.cfg out.ox
expect 3 '' 'fopen: No such file or directory\n' DAZOVI.CFG ''
expect 3 '' 'fopen: No such file or directory\n' DAZOVI.CFG 'nowhere\out.ox'
expect 3 '' 'fopen: Is a directory\n' DAZOVI.CFG folder
expect 3 '' 'fopen: Is a directory\n' DAZOVI.CFG 'new\'
expect 3 '' 'fopen: Permission denied\n' DAZOVI.CFG locked.ox
expect 3 '' 'fopen: Invalid argument\n' DAZOVI.CFG 'a<b'
holds DAZOVI.CFG="$text" locked.ox="$binary" folder/

# A folder that takes no new file: the destination in it is refused, as it
# cannot be replaced, and never rewritten in place.
start folder_that_takes_no_new_file DAZOVI.CFG="$text" OXCONFIG.OX:old
[[ $(id -u) == 0 ]] && chown -R 65534:65534 "$folder"
chmod 555 "$folder"
as_user=("${unprivileged[@]}")
expect 3 '' 'fopen: Permission denied\n' DAZOVI.CFG OXCONFIG.OX
as_user=()
holds DAZOVI.CFG="$text" OXCONFIG.OX:old
chmod 755 "$folder"

# Runs at once onto one destination, every other one writing the option file
# and the rest the binary file: each succeeds, and the destination ends as
# one of the two, whole, with no new file left beside it.
runs_at_once() {
    local runs=$1 i status source
    start "runs_at_once_onto_one_file_$runs" DAZOVI.CFG="$text" OXCONFIG.OX="$binary"
    local started=()
    for i in $(seq "$runs"); do
        source=DAZOVI.CFG
        ((i % 2)) && source=OXCONFIG.OX
        (cd "$folder" && exec "$wine" "$program" "$source" out > "$work/out.$i" 2> "$work/err.$i") &
        started+=($!)
    done
    for i in $(seq "$runs"); do
        wait "${started[i - 1]}"
        status=$?
        [[ $status == 0 ]] || fail "run $i: exit status $status: $(cat "$work/out.$i" "$work/err.$i")"
        printf '%s\n' "$banner" | cmp -s - "$work/out.$i" || fail "run $i: standard output: $(cat "$work/out.$i")"
        [[ ! -s $work/err.$i ]] || fail "run $i: standard error: $(cat "$work/err.$i")"
    done
    # Wine's ReplaceFileW first makes an empty file of its own, rfXXXX.tmp,
    # to move the replaced file aside to; when another replace has just moved
    # that file, it fails and leaves the empty one behind (the move then puts
    # the new file in place). Windows' ReplaceFileW makes no such file.
    find "$folder" -maxdepth 1 -name 'rf*.tmp' -empty -delete
    local result=$binary
    cmp -s "$as_text" "$folder/out" && result=$as_text
    holds DAZOVI.CFG="$text" OXCONFIG.OX="$binary" out="$result"
}
runs_at_once 10
runs_at_once 30

# A symbolic link as destination has the file it leads to replaced, through
# a chain of relative links, and each link stays as it was.
start link_as_destination DAZOVI.CFG="$text"
mkdir "$folder/links" "$folder/real"
printf old > "$folder/real/target.ox"
ln -s links/step.ox "$folder/out.ox"
ln -s ../real/target.ox "$folder/links/step.ox"
expect 0 '' '' DAZOVI.CFG out.ox
[[ -L $folder/out.ox && $(readlink "$folder/out.ox") == links/step.ox ]] || fail "out.ox is no longer the link"
[[ -L $folder/links/step.ox && $(readlink "$folder/links/step.ox") == ../real/target.ox ]] ||
    fail "links/step.ox is no longer the link"
holds DAZOVI.CFG="$text" out.ox="$binary" links/ real/
folder=$folder/links holds step.ox="$binary"
folder=$folder/real holds target.ox="$binary"

# A link that leads to no file is replaced by the new file.
start link_to_no_file_as_destination DAZOVI.CFG="$text"
ln -s missing.ox "$folder/out.ox"
expect 0 '' '' DAZOVI.CFG out.ox
[[ ! -L $folder/out.ox ]] || fail "out.ox is still a link"
holds DAZOVI.CFG="$text" out.ox="$binary"

# Starts the holder of FILE, again where wine itself failed to start it,
# and waits until it holds the file.
hold() {
    local _try waited
    for _try in 1 2 3; do
        mkfifo "$work/release"
        (cd "$folder" && exec "$wine" "$file_holder" "$1" < "$work/release" > "$work/held") &
        holder=$!
        exec 7>"$work/release"
        for ((waited = 0; waited < 600; waited++)); do
            [[ -s $work/held ]] || ! kill -0 "$holder" 2>/dev/null && break
            sleep 0.1
        done
        [[ $(cat "$work/held") == held ]] && return
        release
    done
    fail "$1 is not held"
}
release() {
    exec 7>&-
    wait "$holder"
    rm -f "$work/release" "$work/held"
}
# expect ARGS... with the system's texts in the language of LOCALE, which
# wine takes from LC_ALL even where the machine has no such locale. Wine is
# started directly: bash, which the wrapper runs in, would warn of it.
expect_in_language() {
    local locale=$1 wrapper=("${under_wine[@]}")
    shift
    under_wine=(env LC_ALL="$locale" "$wine")
    expect "$@"
    under_wine=("${wrapper[@]}")
}

# A file another program holds open without sharing it, as the source or
# as the destination: reported by the system's own text for a sharing
# violation, in the user's language, and left as it was.
start held_without_sharing DAZOVI.CFG="$text" OXCONFIG.OX="$binary"
hold DAZOVI.CFG
expect 3 '' 'fopen: Sharing violation\n' DAZOVI.CFG out.ox
expect_in_language fr_FR.UTF-8 3 '' 'fopen: Violation de partage\n' DAZOVI.CFG out.ox
expect_script 3 '' 'DAZOVI.CFG: error: cannot open: Sharing violation\n' --check DAZOVI.CFG
release
hold OXCONFIG.OX
expect 3 '' 'fopen: Sharing violation\n' DAZOVI.CFG OXCONFIG.OX
expect_in_language de_DE.UTF-8 3 '' 'fopen: Freigabeverletzung\n' DAZOVI.CFG OXCONFIG.OX
expect_script 3 '' 'OXCONFIG.OX: error: cannot open: Sharing violation\n' --output=OXCONFIG.OX DAZOVI.CFG
release
holds DAZOVI.CFG="$text" OXCONFIG.OX="$binary"

start folder_as_source
mkdir "$folder/folder"
expect 3 '' 'fopen: Permission denied\n' folder out.cfg
holds folder/

start keeps_the_attributes_of_a_replaced_file DAZOVI.CFG="$text" hidden.ox="$binary"
(cd "$folder" && "${under_wine[@]}" cmd /c attrib +h hidden.ox)
expect 0 '' '' DAZOVI.CFG hidden.ox
[[ $(cd "$folder" && "${under_wine[@]}" cmd /c attrib hidden.ox) == *' H '* ]] || fail "hidden.ox is no longer hidden"
holds DAZOVI.CFG="$text" hidden.ox="$binary"

start pipes_at_both_ends DAZOVI.CFG="$text"
mkfifo "$folder/in.pipe" "$folder/out.pipe"
cat "$folder/out.pipe" > "$work/from_pipe" &
reader=$!
cat "$text" > "$folder/in.pipe" &
expect 0 '' '' in.pipe out.pipe
wait "$reader"
cmp -s "$binary" "$work/from_pipe" || fail "the pipe did not get the binary file"
rm "$folder/in.pipe" "$folder/out.pipe"
holds DAZOVI.CFG="$text"

# Ctrl+C, which wine sends as the console event when the process gets
# SIGINT: the run ends with STATUS_CONTROL_C_EXIT (0xC000013A, of which the
# system sees the low byte, 58), leaving nothing it made. The source is a
# pipe whose writer stays, so the run waits: first before the direction is
# known, then with its new file made. The signal goes to wine itself, so
# the run is not started through the wrapper.
interrupt() {
    local options=$1
    mkfifo "$folder/source.pipe"
    (exec 3>"$folder/source.pipe"; printf '%s' "$options" >&3; sleep 30) &
    local writer=$!
    (cd "$folder" && exec "$wine" "$program" source.pipe out.ox > "$work/out" 2> "$work/err") &
    local run=$!
    if [[ -n $options ]]; then
        for _ in $(seq 100); do
            compgen -G "$folder/.optswap-*" >/dev/null && break
            sleep 0.1
        done
        compgen -G "$folder/.optswap-*" >/dev/null || fail "the run made no new file to wait in"
    else
        sleep 1
    fi
    kill -INT "$run"
    wait "$run"
    local status=$?
    kill "$writer" 2>/dev/null
    wait "$writer" 2>/dev/null
    [[ $status == 58 ]] || fail "exit status $status, not 58"
    printf '%s\n' "$banner" | cmp -s - "$work/out" || fail "standard output: $(cat "$work/out")"
    [[ ! -s $work/err ]] || fail "standard error: $(cat "$work/err")"
    rm "$folder/source.pipe"
}
start ctrl_c_while_waiting_for_the_header
interrupt ''
holds
start ctrl_c_with_the_new_file_made
interrupt $'-ml -wamp -Iinclude -Llib -ntrack -etracker -j12 -g40 -DDEBUG\r\n'
holds

# The scripting form: no banner, the result alone on its destination, each
# message a line on standard error. - is standard input or output, a pipe
# or a file, read and written in binary mode.
start streams_between_pipes
piped=$text expect_script 0 "=$binary" '' - -
piped=$binary expect_script 0 "=$as_text" "$(example_findings -)" -
piped=$binary expect_script 0 "=$as_text" "$(example_findings -)" --output=- -
piped=$binary expect_script 0 "=$as_text" "$(example_findings -)" -- -
holds
# The copy of a source on a pipe, in the folder for temporary files, is gone.
compgen -G "$WINEPREFIX/drive_c/users/*/Temp/.optswap-*" >/dev/null && fail "a scratch file is left"

start named_files_and_streams DAZOVI.CFG="$text" OXCONFIG.OX="$binary"
piped=/dev/null expect_script 0 "=$binary" '' DAZOVI.CFG -
piped=/dev/null expect_script 0 "=$as_text" "$(example_findings OXCONFIG.OX)" --output=- OXCONFIG.OX
input=$text expect_script 0 '' '' - out.ox
input=$binary expect_script 0 "=$as_text" "$(example_findings -)" -
holds DAZOVI.CFG="$text" OXCONFIG.OX="$binary" out.ox="$binary"

# Standard output appended to the source, named or standard input too, is
# refused as the source, which stays as it was. Wine itself starts the
# program, as the wrapper would hold its output in a file of its own.
start standard_output_on_the_source DAZOVI.CFG="$text"
for source in DAZOVI.CFG -; do
    (cd "$folder" && exec "$wine" "$program" "$source" - < DAZOVI.CFG >> DAZOVI.CFG 2> "$work/err")
    status=$?
    [[ $status == 3 ]] || fail "$source onto itself: exit status $status, not 3"
    printf -- '-: error: source and destination are the same file\n' | cmp -s - "$work/err" ||
        fail "$source onto itself: standard error: $(cat "$work/err")"
done
holds DAZOVI.CFG="$text"

# Standard input on a file a script has read a line of: the rest is the source.
start standard_input_after_a_line_read
{ printf -- '-q\r\n'; cat "$text"; } > "$work/after_a_line.cfg"
{ read -r _; expect_script 0 '' '' - out.ox; } < "$work/after_a_line.cfg"
holds out.ox="$binary"

invalid=$'-q -ml\r\n'
warning='warning: -q is an invalid option'
start check_writes_nothing DAZOVI.CFG="$text" bad.cfg:"$invalid"
expect_script 0 '' '' --check DAZOVI.CFG
expect_script 1 '' "bad.cfg:1:1: $warning\\n" --check bad.cfg
piped=$folder/bad.cfg expect_script 1 '' "-:1:1: $warning\\n" --check -
holds DAZOVI.CFG="$text" bad.cfg:"$invalid"

# --strict refuses a source with a warning: the destination stays as it
# was, or is not made, and a pipe or FIFO is given nothing at all.
start strict_writes_nothing_on_a_warning DAZOVI.CFG="$text" bad.cfg:"$invalid" out.ox:old
expect_script 1 '' "bad.cfg:1:1: $warning\\n" --strict bad.cfg out.ox
expect_script 1 '' "bad.cfg:1:1: $warning\\n" --strict bad.cfg new.ox
piped=$folder/bad.cfg expect_script 1 '' "-:1:1: $warning\\n" --strict - -
mkfifo "$folder/out.pipe"
cat "$folder/out.pipe" > "$work/from_pipe" &
reader=$!
expect_script 1 '' "bad.cfg:1:1: $warning\\n" --strict bad.cfg out.pipe
wait "$reader"
[[ ! -s $work/from_pipe ]] || fail "the FIFO was given $(wc -c < "$work/from_pipe") bytes"
rm "$folder/out.pipe"
holds DAZOVI.CFG="$text" bad.cfg:"$invalid" out.ox:old
expect_script 0 '' '' --strict DAZOVI.CFG out.ox
piped=$text expect_script 0 "=$binary" '' --strict - -
holds DAZOVI.CFG="$text" bad.cfg:"$invalid" out.ox="$binary"

# The console: wine's, on a terminal of its own (script(1)). in_console
# TYPED ARGS... runs the program on ARGS in the case's folder with TYPED
# typed ahead into the console (by the typist, which runs it there: wine
# drops what the terminal is given before its console is made), Enter being
# CR as on a keyboard. Standard error goes to $work/err, the exit status to
# $work/status and standard output to the file $console_out where one is
# named; what the console shows goes to $work/screen: the bytes of the
# terminal without its control sequences and CRs.
in_console() {
    local command
    printf '%s' "$1" > "$work/typed"
    shift
    printf -v command '%q ' "$wine" "$console_typist" "$work/typed" "Z:${program//\//\\}" "$@"
    [[ -n ${console_out:-} ]] && command+="> $(printf '%q' "$console_out")"
    rm -f "$work/status"
    (cd "$folder" && timeout 60 script -qc "$command 2> $work/err; echo \$? > $work/status" /dev/null \
        < /dev/null > "$work/terminal")
    sed -e $'s/\e\\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' "$work/terminal" > "$work/screen"
}

# Checks the status and standard error of the last run in the console.
ran_in_console() {
    local status=$1 err=$2
    [[ $(cat "$work/status" 2>/dev/null) == "$status" ]] || fail "exit status $(cat "$work/status" 2>/dev/null), not $status"
    printf '%b' "$err" | cmp -s - "$work/err" || fail "standard error: $(cat "$work/err")"
}

# Checks that the console showed these lines (printf %b), the option
# file's without their CRs.
showed() {
    printf '%b' "$1" | cmp -s - "$work/screen" || fail "the console showed: $(od -c "$work/screen" | head -5)"
}

# The source typed: the lines of the option file, each ended by Enter (the
# console gives CR LF), then Ctrl+Z and Enter, the end of console input.
typed_text=$(tr -d '\n' < "$text")$'\x1a\r'
screen_text=$(tr -d '\r' < "$as_text")
start console_as_source_and_destination OXCONFIG.OX="$binary"
console_out=out in_console "$typed_text" 'CONIN$' out.ox
ran_in_console 0 ''
in_console '' OXCONFIG.OX 'CONOUT$'
ran_in_console 0 ''
showed "$banner\n$screen_text\n"
holds OXCONFIG.OX="$binary" out.ox="$binary" out:"$banner"$'\n'
in_console "$typed_text" - out.ox
ran_in_console 0 ''
in_console '' --output=- OXCONFIG.OX
ran_in_console 0 "$(example_findings OXCONFIG.OX)"
showed "$screen_text\n"
in_console '' --output='CONOUT$' OXCONFIG.OX
ran_in_console 0 "$(example_findings OXCONFIG.OX)"
showed "$screen_text\n"
holds OXCONFIG.OX="$binary" out.ox="$binary" out:"$banner"$'\n'

# Windows names as given, separators and all letters kept: as text and as
# JSON, where the backslash is escaped.
start names_in_lines_on_standard_error DAZOVI.CFG="$text" OXCONFIG.OX="$binary"
missing='cannot open: No such file or directory'
expect_script 3 '' "nowhere\\\\missing.cfg: error: $missing\\n" --check 'nowhere\missing.cfg'
expect_script 3 '' '{"file":"R\xc3\xa9glages\\\\x.ox","line":0,"column":0,"offset":0,"severity":"error",'\
'"code":"open-failed","message":"'"$missing"'"}\n' --diagnostics=json --output='Réglages\x.ox' DAZOVI.CFG
expect_script 1 '' 'OXCONFIG.OX: error: the source converts to options, not to binary\n' --to=binary OXCONFIG.OX out.cfg
expect_script 0 '' "$(example_findings OXCONFIG.OX)" --to=options OXCONFIG.OX out.cfg
holds DAZOVI.CFG="$text" OXCONFIG.OX="$binary" out.cfg="$as_text"

start command_line
expect 255 'Usage: OPTSWAP SrcFile [DstFile]\n' ''
expect 255 'Usage: OPTSWAP SrcFile [DstFile]\n' '' a b c
expect 0 'optswap 1.0.0\nLicense: MIT\n' '' --version
# The help speaks of what Windows has.
(cd "$folder" && "${under_wine[@]}" "$program" --help > "$work/out" 2> "$work/err")
grep -q '/dev/null\|man optswap' "$work/out" && fail "--help speaks of $(grep -o '/dev/null\|man optswap' "$work/out")"
grep -qxF 'optswap SrcFile NUL checks SrcFile without writing anything.' "$work/out" || fail "--help names no NUL"
grep -qxF 'Manual: optswap.txt, beside optswap.exe' "$work/out" || fail "--help names no manual beside the program"
holds

[[ $failures -eq 0 ]] && echo "every case passed"
exit $((failures > 0))
