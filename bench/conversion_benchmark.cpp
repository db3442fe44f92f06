// Throughput of the in-memory conversions (optswap::convert) in both
// directions, on the benchmark inputs at several sizes.
#include "benchmark_inputs.hpp"

#include <benchmark/benchmark.h>
#include <optswap/convert.hpp>

#include <cstdint>
#include <string>

namespace {

void convert_repeatedly(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        optswap::Conversion conversion = optswap::convert(input);
        if (conversion.status != 0 || !conversion.messages.empty()) {
            state.SkipWithError("the input did not convert cleanly");
            break;
        }
        benchmark::DoNotOptimize(conversion.output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void text_to_binary(benchmark::State& state) {
    convert_repeatedly(state, optswap::bench::option_text(static_cast<std::size_t>(state.range(0))));
}

void binary_to_text(benchmark::State& state) {
    convert_repeatedly(state, optswap::bench::binary_file(static_cast<std::size_t>(state.range(0))));
}

void ten_line_option_file(benchmark::State& state) {
    convert_repeatedly(state, optswap::bench::ten_line_option_file());
}

void written_binary_file(benchmark::State& state) {
    convert_repeatedly(state, optswap::convert(optswap::bench::ten_line_option_file()).output);
}

}  // namespace

BENCHMARK(text_to_binary)->RangeMultiplier(32)->Range(1 << 10, 1 << 25)->Unit(benchmark::kMicrosecond);
BENCHMARK(binary_to_text)->RangeMultiplier(32)->Range(1 << 10, 1 << 25)->Unit(benchmark::kMicrosecond);
BENCHMARK(ten_line_option_file);
BENCHMARK(written_binary_file);

BENCHMARK_MAIN();
