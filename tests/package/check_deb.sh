#!/usr/bin/env bash
# The Debian package: "contents" builds it with CPack into DEB_DIR, checks
# its control fields, files and license, unpacks it into a scratch root and
# runs the packaged optswap; "depends" checks its Depends field against the
# packaged binary, "lintian" runs Debian's own checks on it. A check whose
# tool is missing is skipped with its reason.
# Usage: check_deb.sh contents DEB_DIR CPACK BUILD_DIR CONFIG
#        check_deb.sh depends DEB_DIR SHLIBDEPS    (SHLIBDEPS: 1 when CPack computed Depends)
#        check_deb.sh lintian DEB_DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

check=$1 deb_dir=$2
shift 2

field() { dpkg-deb -f "$deb" "$1"; }

# The one package in deb_dir.
find_deb() {
    local debs=("$deb_dir"/*.deb)
    [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "$deb_dir holds no single .deb"
    deb=${debs[0]}
}

# The package unpacked into a scratch root.
unpack() {
    find_deb
    root=$scratch/root
    dpkg-deb -x "$deb" "$root"
    optswap=$root/usr/bin/optswap
}

check_contents() {
    local cpack=$1 build=$2 config=$3
    rm -rf "$deb_dir"
    run_quietly "$cpack" -G DEB --config "$build/CPackConfig.cmake" ${config:+-C "$config"} -B "$deb_dir"
    unpack

    [[ $(field Package) == optswap ]] || fail "Package: $(field Package)"
    [[ $(field Maintainer) == 'optswap developers <dev@optswap.invalid>' ]] ||
        fail "Maintainer: $(field Maintainer)"
    [[ $(field Section) == utils ]] || fail "Section: $(field Section)"
    for file in usr/bin/optswap usr/share/man/man1/optswap.1.gz usr/share/doc/optswap/README.md \
        usr/include/optswap/convert.hpp; do
        [[ -f $root/$file ]] || fail "$file is not in the package"
    done
    check_license "$root/usr/share/doc/optswap"
    # CPack strips what it packages, and goes on without a word when its strip fails.
    local sections
    sections=$(readelf -S "$optswap") || fail "readelf cannot read the packaged optswap"
    if grep -q '\.symtab' <<<"$sections"; then fail "the packaged optswap is not stripped"; fi

    check_round_trip "$optswap"

    # The shipped binary example was made by optswap from one of the option files.
    local examples=$root/usr/share/doc/optswap/examples made_from_example=no
    [[ -f $examples/OXCONFIG.OX ]] || fail "examples/OXCONFIG.OX is not in the package"
    for example in "$examples"/*; do
        is_binary_file "$example" && continue
        "$optswap" "$example" "$scratch/example.OX" >/dev/null || fail "$example did not convert"
        cmp -s "$scratch/example.OX" "$examples/OXCONFIG.OX" && made_from_example=yes
    done
    [[ $made_from_example == yes ]] || fail "no example option file converts to OXCONFIG.OX"
    "$optswap" "$examples/OXCONFIG.OX" "$scratch/example.CFG" >/dev/null || fail "OXCONFIG.OX did not convert"
}

# A dynamically linked binary needs its libraries listed, which CPack works
# out with dpkg-shlibdeps and file when they were there at configuration;
# a static one needs nothing.
check_depends() {
    local shlibdeps=$1
    command -v readelf >/dev/null || skip "readelf is not installed"
    unpack
    local depends needed
    depends=$(field Depends)
    needed=$(readelf -d "$optswap") || fail "readelf cannot read the packaged optswap"
    if ! grep -q NEEDED <<<"$needed"; then
        [[ -z $depends ]] || fail "a static binary with Depends: $depends"
    elif [[ $shlibdeps == 1 ]]; then
        [[ $depends == *libc6* ]] || fail "Depends lacks libc6: $depends"
    else
        skip "the binary is linked dynamically, and dpkg-shlibdeps or file was not installed" \
            "when the build was configured"
    fi
}

# Debian's own checks. The package keeps the library and its pkg-config file
# in /usr/lib, where a build for another architecture would not look: that
# warning concerns cross-compiling only.
check_lintian() {
    command -v lintian >/dev/null || skip "lintian is not installed"
    find_deb
    lintian --fail-on error,warning --suppress-tags pkg-config-unavailable-for-cross-compilation \
        "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian"; }
}

case $check in
contents | depends | lintian) "check_$check" "$@" ;;
*) fail "no check $check" ;;
esac
