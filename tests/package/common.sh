# Shared by the package checks: a scratch directory removed on exit, failure
# and skip reports, the license files, and a conversion both ways through an
# installed optswap.
set -euo pipefail

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A check whose tool is missing: skipped with its reason (status 77, which
# ctest shows as a skip), or failed where every test must run
# (OPTSWAP_REQUIRE_ALL_TESTS=1, as in CI).
skip() {
    [[ ${OPTSWAP_REQUIRE_ALL_TESTS:-} != 1 ]] || fail "cannot run: $*"
    echo "Skipped: $*"
    exit 77
}

# Runs a noisy step (cmake, cpack) and shows its output only if it fails.
run_quietly() {
    if ! "$@" >"$scratch/step.log" 2>&1; then
        cat "$scratch/step.log" >&2
        fail "$*"
    fi
}

# The 38-byte header of every binary configuration file optswap writes.
binary_header() {
    printf 'Orvex C Configuration File \x1a\x00\x01\x0d\x12\x17\x01\x1a\x00\x00\x01'
}

is_binary_file() {
    cmp -s -n 38 <(binary_header) "$1"
}

# The license in the documentation directory doc: LICENSE, the MIT license
# of the optswap developers, and Debian's copyright file, which gives it for
# every file and holds the same text.
check_license() {
    local doc=$1
    [[ -f $doc/LICENSE && -f $doc/copyright ]] || fail "LICENSE or copyright is not in $doc"
    [[ $(head -n 3 "$doc/LICENSE") == $'MIT License\n\nCopyright (c) 2026 The optswap developers' ]] ||
        fail "LICENSE is not the MIT license of the optswap developers"
    [[ $(sed -n '/^Files: /,/^$/p' "$doc/copyright") == \
        $'Files: *\nCopyright: 2026 The optswap developers\nLicense: MIT' ]] ||
        fail "copyright does not give the MIT license for every file"
    # The license paragraph: the text from the permission notice on, each
    # line indented by a blank and an empty one written ".".
    cmp <(sed -n '/^Permission is hereby granted/,$p' "$doc/LICENSE") \
        <(awk 'text { sub(/^ /, ""); print ($0 == "." ? "" : $0); next }
               /^License: MIT$/ && previous == "" { text = 1 }
               { previous = $0 }' "$doc/copyright") ||
        fail "the license text in copyright differs from LICENSE"
}

# Converts a small option file to binary and back with the given optswap,
# each time to the default destination name, and checks every byte.
check_round_trip() {
    local optswap=$1 dir=$scratch/round-trip
    mkdir "$dir"
    printf -- '-ml -wamp\r\n' >"$dir/settings.txt"
    (cd "$dir" && "$optswap" settings.txt >to-binary.out) || fail "text to binary failed"
    (cd "$dir" && "$optswap" OXCONFIG.OX >to-text.out) || fail "binary to text failed"
    local banner='Config Utility  Version 1.0  (c) 2026 The optswap developers'
    cmp <(echo "$banner") "$dir/to-binary.out" || fail "unexpected output converting to binary"
    cmp <(echo "$banner") "$dir/to-text.out" || fail "unexpected output converting to text"
    [[ $(stat -c %s "$dir/OXCONFIG.OX") == 1386 ]] || fail "OXCONFIG.OX is not 1386 bytes long"
    is_binary_file "$dir/OXCONFIG.OX" || fail "OXCONFIG.OX has no valid header"
    cmp <(printf -- '-ml\r\n-wamp+\r\n') "$dir/DAZOVI.CFG" || fail "DAZOVI.CFG differs"
}
