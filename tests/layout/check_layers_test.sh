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

# A tree that keeps its layers: every kind of include that is allowed, the
# process ended where that belongs, and words that only look like faults.
# Absent folders of the order (simd, in_pieces) are part of it.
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
    put program/signals.cpp 'void handle(int signal) { std::signal(signal, SIG_DFL); std::raise(signal); }'
    put conversion/run_conversion.cpp 'bool skill(); int overkill = skill(); events.raise(1); handler->raise(2);'
    put conversion/run_conversion.cpp 'void run() { my_kill(1); terminate_conversion(); }'
    put program/run.cpp 'const char* advice = "never exit(1) or abort() here";  /* nor kill(pid) */'
    put program/windows/main.cpp '#include "program/help.hpp"'
    put program/windows/main.cpp 'int wmain() { ExitProcess(0); }'
    put program/windows/console_events.cpp '#include "program/windows/console_events.hpp"'
    put program/windows/console_events.cpp 'void end() { TerminateProcess(GetCurrentProcess(), 58); }'
    put program/windows/console_events.hpp '#include "program/help.hpp"'
}

# Runs the check on the tree; it must end with the status and print, for
# each pattern given, a line that matches it.
expect() {
    local name=$1 status=$2 output actual pattern
    shift 2
    output=$(bash "$check_layers" "$tree/src" 2>&1)
    actual=$?
    if [[ $actual -ne $status ]]; then
        echo "FAIL $name: status $actual, not $status"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
        return
    fi
    for pattern in "$@"; do
        if ! grep -qE -- "$pattern" <<<"$output"; then
            echo "FAIL $name: no line matches: $pattern"
            echo "$output" | sed 's/^/    /'
            failures=$((failures + 1))
            return
        fi
    done
    echo "ok   $name"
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

new_tree folder_cycle
put program/windows/name.hpp '#pragma once'
put program/run.cpp '#include "program/windows/name.hpp"'
expect "a cycle between a folder and one inside it" 1 \
    'include cycle between folders: (program -> program/windows -> program|program/windows -> program -> program/windows)$' \
    '^    program -> program/windows: src/program/run\.cpp:4 includes "program/windows/name\.hpp"$' \
    '^    program/windows -> program: src/program/windows/(main|console_events)\.(cpp|hpp):1 includes "program/help\.hpp"$'

new_tree folder_cycle_of_three
put to_binary/a/first.hpp '#include "to_binary/b/second.hpp"'
put to_binary/b/second.hpp '#include "../third.hpp"'
put to_binary/third.hpp '#include "to_binary/a/fourth.hpp"'
put to_binary/a/fourth.hpp '#pragma once'
expect "a cycle of three folders, no file in a cycle" 1 \
    'include cycle between folders: (to_binary/a -> to_binary/b -> to_binary -> to_binary/a|to_binary/b -> to_binary -> to_binary/a -> to_binary/b|to_binary -> to_binary/a -> to_binary/b -> to_binary)$' \
    '^    to_binary/b -> to_binary: src/to_binary/b/second\.hpp:1 includes "\.\./third\.hpp"$'
bash "$check_layers" "$tree/src" | grep -q '^include cycle: ' && {
    echo "FAIL a cycle of three folders: named as a cycle of files"
    failures=$((failures + 1))
}

# Each call that ends the process, below program/ and in program/ beside
# its main and end-of-run clean-up.
for call in 'std::exit(3);' 'exit (1);' '_exit(1);' '_Exit(1);' 'std::abort();' 'std::quick_exit(2);' \
    'std::terminate();' 'std::raise(SIGTERM);' 'raise(SIGINT);' 'kill(getpid(), SIGKILL);' \
    'killpg(0, SIGTERM);' 'pthread_kill(pthread_self(), SIGTERM);' 'syscall(SYS_tgkill, tgkill(1, 2, 9));' \
    'sigqueue(getpid(), SIGTERM, value);' 'TerminateProcess(GetCurrentProcess(), 1);' \
    'ExitProcess(1);' 'FatalAppExitA(0, "stop");' '::FatalAppExit(0, L"stop");'; do
    for file in io/byte_source.cpp program/run.cpp program/windows/destination.cpp program/signals.hpp; do
        new_tree "ends_${file//\//_}_$RANDOM"
        put "$file" "void stop() { $call }"
        line=$(wc -l <"$tree/src/$file")
        expect "$call in $file" 1 \
            "^src/${file//./\\.}:$line: ends the process outside the program's main and its end-of-run clean-up"
    done
done

new_tree folder_without_layer
put extra/tool.hpp '#include "config/catalogue.hpp"'
expect "a folder in no layer" 1 '^src/extra/: a folder in no layer'

new_tree file_without_folder
put loose.cpp '#include "config/catalogue.hpp"'
expect "a file outside every folder" 1 '^src/loose\.cpp: a file outside every folder'

new_tree all_faults_counted
put config/catalogue.hpp '#include "program/help.hpp"'
put io/byte_source.cpp 'void stop() { std::exit(3); }'
put program/windows/name.hpp '#pragma once'
put program/run.cpp '#include "program/windows/name.hpp"'
expect "every fault counted" 1 'check-layers: 3 problems'

if ((failures > 0)); then
    echo "$failures cases failed"
    exit 1
fi
