#!/usr/bin/env bash
# Builds the fuzz preset and gives each fuzz target the given number of
# seconds (default 60) on a scratch copy of its seed corpus. Fails on any
# crash, leak, hang or broken property; the input that caused it is kept in
# the scratch directory named in the output.
#
#   fuzz/run_fuzzers.sh [seconds]
set -euo pipefail
seconds="${1:-60}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=(convert option_text pieces d_text records scripting)
# The conversion in pieces starts from the option text seeds, the scripting
# form from those of the library's entry.
declare -A corpus_of=([pieces]=option_text [scripting]=convert)
failed=()
for target in "${targets[@]}"; do
  scratch="$(mktemp -d)"
  cp -R "fuzz/corpus/${corpus_of[$target]:-$target}" "$scratch/corpus"
  echo "== fuzz_$target for ${seconds}s in $scratch"
  if build/fuzz/fuzz/fuzz_"$target" "$scratch/corpus" \
      -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$scratch/" 2>"$scratch/log"; then
    grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$scratch/log" || true
    rm -rf "$scratch"
  else
    tail -n 40 "$scratch/log"
    echo "fuzz_$target failed: log and input kept in $scratch" >&2
    failed+=("$target")
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz targets with findings: ${failed[*]}" >&2
  exit 1
fi
