#!/usr/bin/env bash
# The layer check on small trees: a tree that keeps its layers passes, and
# each planted fault fails it with a line that names the fault.
# Usage: check_layers_test.sh CHECK_LAYERS
set -uo pipefail

check_layers=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Adds a line to a file of the tree being built.
put() {
    mkdir -p "$(dirname "$tree/src/$1")"
    printf '%s\n' "$2" >>"$tree/src/$1"
}

# A tree that keeps its layers: every kind of include that is allowed, an
# exit where one belongs, and words that only look like faults. Absent
# folders of the order (simd, in_pieces) are part of it.
new_tree() {
    tree=$work/$1
    mkdir -p "$tree/src"
    put config/catalogue.hpp '#pragma once'
    put config/catalogue.hpp '#include <cstdint>'
    put config/catalogue.cpp '#include "config/catalogue.hpp"'
    put io/byte_source.hpp '#include "config/catalogue.hpp"'
    put io/byte_source.hpp '#include <optswap/convert.hpp>'
    put to_text/record_reader.hpp '#include "io/byte_source.hpp"'
    put to_text/record_reader.cpp '#include "record_reader.hpp"'
    put to_text/record_reader.cpp 'void next() { abort_conversion("x"); }  // never exit() here'
    put to_binary/options.hpp '#include "config/catalogue.hpp"'
    put to_binary/options.cpp '#include "to_binary/options.hpp"'
    put to_binary/options.cpp '  #  include "io/byte_source.hpp"'
    put conversion/run_conversion.cpp '#include "to_text/record_reader.hpp"'
    put conversion/run_conversion.cpp '#include "to_binary/options.hpp"'
    put program/help.hpp '#pragma once'
    put program/run.cpp '#include "conversion/../program/help.hpp"'
    put program/run.cpp 'int open_or_exit(const char* name);'
    put program/main.cpp '#include "program/help.hpp"'
    put program/main.cpp 'int main() { std::exit(0); _exit(1); }'
}

# Runs the check on the tree; it must end with the status and, when a
# pattern is given, print a line that matches it.
expect() {
    local name=$1 status=$2 pattern=${3:-} output actual
    output=$(bash "$check_layers" "$tree/src" 2>&1)
    actual=$?
    if [[ $actual -ne $status ]]; then
        echo "FAIL $name: status $actual, not $status"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    elif [[ -n $pattern ]] && ! grep -qE -- "$pattern" <<<"$output"; then
        echo "FAIL $name: no line matches: $pattern"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

new_tree clean
expect "a tree that keeps its layers" 0 "the layers hold"
expect "absent simd/ skips the intrinsics" 0 "intrinsics are not checked"

new_tree intrinsics_without_simd
put to_binary/options.cpp '#include <immintrin.h>'
expect "intrinsics before simd/ exists" 0

new_tree intrinsics_in_simd
put simd/lanes.hpp '#include <emmintrin.h>'
put simd/lanes.hpp 'inline __m128i zero() { return _mm_setzero_si128(); }'
put config/catalogue.cpp '#include "simd/lanes.hpp"'
put config/catalogue.cpp '// like _mm_setzero_si128, but portable'
expect "intrinsics in simd/, included from above" 0 "the layers hold"

new_tree upward_include
put config/catalogue.hpp '#include "program/help.hpp"'
expect "an include from a lower folder" 1 '^src/config/catalogue\.hpp:3: .*program is above config'

new_tree include_from_own_folder_upward
put program/help.cpp '#include "help.hpp"'
put io/byte_source.cpp '#include "../conversion/run_conversion.cpp"'
expect "an upward include written relative to the file" 1 '^src/io/byte_source\.cpp:1: .*conversion is above io'

new_tree same_layer
put to_text/record_reader.cpp '#include "to_binary/options.hpp"'
expect "an include between the folders of one layer" 1 \
    '^src/to_text/record_reader\.cpp:3: .*to_text and to_binary share a layer'

new_tree file_cycle
put to_binary/a.hpp '#include "to_binary/b.hpp"'
put to_binary/b.hpp '#include "to_binary/c.hpp"'
put to_binary/c.hpp '#include "to_binary/a.hpp"'
expect "a cycle of three headers" 1 \
    'include cycle: (to_binary/a -> to_binary/b -> to_binary/c -> to_binary/a|to_binary/b -> to_binary/c -> to_binary/a -> to_binary/b|to_binary/c -> to_binary/a -> to_binary/b -> to_binary/c)$'

new_tree unit_cycle
put program/signals.hpp '#pragma once'
put program/destination.hpp '#pragma once'
put program/signals.cpp '#include "program/destination.hpp"'
put program/destination.hpp '#include "program/signals.hpp"'
expect "a cycle through a header and its source file" 1 \
    'include cycle: (program/signals -> program/destination -> program/signals|program/destination -> program/signals -> program/destination)$'

new_tree intrinsic_outside_simd
mkdir -p "$tree/src/simd"
put to_binary/options.cpp 'const __m128i ones = _mm_set1_epi8(1);'
expect "an intrinsic outside simd/" 1 '^src/to_binary/options\.cpp:3: an intrinsic outside simd/'

new_tree intrinsic_header_outside_simd
mkdir -p "$tree/src/simd"
put io/byte_source.hpp '#include <immintrin.h>'
expect "an intrinsics header outside simd/" 1 '^src/io/byte_source\.hpp:3: an intrinsic outside simd/'

new_tree cpu_test_outside_simd
mkdir -p "$tree/src/simd"
put config/catalogue.cpp 'bool wide = __builtin_cpu_supports("avx512bw");'
expect "a processor test outside simd/" 1 '^src/config/catalogue\.cpp:2: an intrinsic outside simd/'

for call in 'std::exit(3);' 'exit (1);' '_exit(1);' 'std::abort();' 'std::quick_exit(2);'; do
    new_tree "exit_${#call}_$RANDOM"
    put io/byte_source.cpp "void stop() { $call }"
    expect "$call in the library" 1 '^src/io/byte_source\.cpp:1: ends the process outside program/main\.cpp'
done

new_tree exit_in_program
put program/run.cpp 'void fail() { std::exit(3); }'
expect "an exit in program/ outside main.cpp" 1 '^src/program/run\.cpp:3: ends the process'

new_tree folder_without_layer
put extra/tool.hpp '#include "config/catalogue.hpp"'
expect "a folder in no layer" 1 '^src/extra/: a folder in no layer'

new_tree file_without_folder
put loose.cpp '#include "config/catalogue.hpp"'
expect "a file outside every folder" 1 '^src/loose\.cpp: a file outside every folder'

new_tree all_faults_counted
put config/catalogue.hpp '#include "program/help.hpp"'
put io/byte_source.cpp 'void stop() { std::exit(3); }'
expect "every fault counted" 1 'check-layers: 2 problems'

if ((failures > 0)); then
    echo "$failures cases failed"
    exit 1
fi
