#!/usr/bin/env bash
# Builds a project that takes optswap in as a subproject, both ways, and
# checks that it gets the optswap::optswap target and none of optswap's
# tests, fuzzers or benchmarks.
# Usage: check_subproject.sh CMAKE SOURCE_DIR [configure arguments...]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cmake=$1 source_dir=$2
shift 2

for use in add_subdirectory FetchContent; do
    parent=$scratch/$use
    run_quietly "$cmake" -S "$source_dir/tests/package/subproject" -B "$parent" \
        -DOPTSWAP_USE="$use" -DOPTSWAP_SOURCE_DIR="$source_dir" "$@"
    run_quietly "$cmake" --build "$parent" --target consumer --parallel "$(getconf _NPROCESSORS_ONLN)"
    "$parent/consumer" || fail "$use: the consumer's conversions failed"
    targets=$("$cmake" --build "$parent" --target help)
    for target in optswap_tests fuzz_convert conversion_benchmark; do
        ! grep -qw "$target" <<<"$targets" || fail "$use: the parent builds $target"
    done
    [[ $(cd "$parent" && ctest -N | tail -n 1) == "Total Tests: 0" ]] ||
        fail "$use: the parent runs optswap's tests"
done
