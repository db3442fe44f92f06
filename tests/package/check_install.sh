#!/usr/bin/env bash
# Installs the build into a scratch prefix, checks the installed tree, and
# builds and runs a project that uses it through find_package(optswap) and
# through pkg-config.
# Usage: check_install.sh CMAKE BUILD_DIR CONFIG SOURCE_DIR LIBDIR [consumer configure arguments...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake=$1 build=$2 config=$3 source_dir=$4 libdir=$5
shift 5

run_quietly "$cmake" --install "$build" ${config:+--config "$config"} --prefix "$scratch/installed"
# Used from elsewhere: the installed package must not depend on its prefix.
prefix=$scratch/moved
mv "$scratch/installed" "$prefix"

package_dir=$prefix/$libdir/cmake/optswap
for file in bin/optswap share/man/man1/optswap.1.gz share/doc/optswap/{README.md,LICENSE,copyright} \
    include/optswap/convert.hpp "$libdir"/liboptswap.a \
    "$libdir"/cmake/optswap/optswap{Config,ConfigVersion,Targets}.cmake; do
    [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ -x $prefix/bin/optswap ]] || fail "bin/optswap is not executable"
cmp "$source_dir/optswap.1" <(gzip -dc "$prefix/share/man/man1/optswap.1.gz") || fail "manual page differs"
cmp "$source_dir/README.md" "$prefix/share/doc/optswap/README.md" || fail "README differs"
cmp "$source_dir/LICENSE" "$prefix/share/doc/optswap/LICENSE" || fail "LICENSE differs"
check_license "$prefix/share/doc/optswap"
grep -qx 'License: MIT' "$prefix/$libdir/pkgconfig/optswap.pc" || fail "optswap.pc gives no MIT license"
diff -r "$source_dir/examples" "$prefix/share/doc/optswap/examples" || fail "examples differ"
if grep -rqF -e "$source_dir" -e "$build" "$package_dir"; then
    fail "the CMake package refers to the source or build tree"
fi
check_round_trip "$prefix/bin/optswap"

consumer=$scratch/consumer
run_quietly "$cmake" -S "$source_dir/tests/package/consumer" -B "$consumer" \
    -DCMAKE_PREFIX_PATH="$prefix" ${config:+-DCMAKE_BUILD_TYPE="$config"} "$@"
grep -qxF "optswap_DIR:PATH=$package_dir" "$consumer/CMakeCache.txt" ||
    fail "find_package(optswap) did not find the installed package"
run_quietly "$cmake" --build "$consumer"
"$consumer/consumer" || fail "the consumer's conversions failed"

# The same consumer built with the flags pkg-config gives.
pc_flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs optswap) ||
    fail "pkg-config does not know optswap"
[[ $(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --modversion optswap) == "$OPTSWAP_VERSION" ]] ||
    fail "pkg-config gives another version"
# shellcheck disable=SC2086 # the flags are words
"$OPTSWAP_CXX" -std=c++20 $OPTSWAP_CXXFLAGS "$source_dir/tests/package/consumer/main.cpp" \
    $pc_flags -o "$scratch/pc-consumer" >"$scratch/step.log" 2>&1 ||
    { cat "$scratch/step.log" >&2; fail "the consumer does not build with pkg-config's flags"; }
"$scratch/pc-consumer" || fail "the consumer built with pkg-config's flags failed"
