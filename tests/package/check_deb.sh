#!/usr/bin/env bash
# Builds the Debian package with CPack, checks its control fields and
# contents with lintian and by hand, unpacks it into a scratch root and runs
# the packaged optswap.
# Usage: check_deb.sh CPACK BUILD_DIR CONFIG
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cpack=$1 build=$2 config=$3

run_quietly "$cpack" -G DEB --config "$build/CPackConfig.cmake" ${config:+-C "$config"} \
    -B "$scratch/package"
debs=("$scratch"/package/*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == optswap ]] || fail "Package: $(field Package)"
[[ $(field Maintainer) == 'optswap developers <dev@optswap.invalid>' ]] ||
    fail "Maintainer: $(field Maintainer)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/optswap usr/share/man/man1/optswap.1.gz usr/share/doc/optswap/README.md \
    usr/include/optswap/convert.hpp; do
    [[ -f $root/$file ]] || fail "$file is not in the package"
done
optswap=$root/usr/bin/optswap

# A dynamically linked binary needs its libraries listed, when dpkg-shlibdeps
# could work them out; a static one needs nothing.
depends=$(field Depends)
if ! readelf -d "$optswap" | grep -q NEEDED; then
    [[ -z $depends ]] || fail "a static binary with Depends: $depends"
elif command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null; then
    [[ $depends == *libc6* ]] || fail "Depends lacks libc6: $depends"
fi

check_round_trip "$optswap"

# Debian's own checks. The package keeps the library and its pkg-config file
# in /usr/lib, where a build for another architecture would not look: that
# warning concerns cross-compiling only.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning --suppress-tags pkg-config-unavailable-for-cross-compilation \
        "$deb" >"$scratch/lintian.log" 2>&1 || { cat "$scratch/lintian.log" >&2; fail "lintian"; }
fi

# The shipped binary example was made by optswap from one of the option files.
examples=$root/usr/share/doc/optswap/examples
if [[ -f $examples/OXCONFIG.OX ]]; then
    made_from_example=no
    for example in "$examples"/*; do
        is_binary_file "$example" && continue
        "$optswap" "$example" "$scratch/example.OX" >/dev/null || fail "$example did not convert"
        cmp -s "$scratch/example.OX" "$examples/OXCONFIG.OX" && made_from_example=yes
    done
    [[ $made_from_example == yes ]] || fail "no example option file converts to OXCONFIG.OX"
    "$optswap" "$examples/OXCONFIG.OX" "$scratch/example.CFG" >/dev/null ||
        fail "OXCONFIG.OX did not convert"
fi
