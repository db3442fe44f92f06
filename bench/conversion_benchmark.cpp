// Throughput of the in-memory conversions (optswap::convert) in both
// directions, on the benchmark inputs at several sizes and of every kind,
// and of a large option file converted in pieces on worker threads.
#include "benchmark_inputs.hpp"

#include "io/byte_sink.hpp"
#include "support/memory_file.hpp"
#include "findings/finding.hpp"
#include "in_pieces/text_to_binary_in_pieces.hpp"
#include "to_binary/text_to_binary.hpp"

#include <benchmark/benchmark.h>
#include <optswap/convert.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

// Converts input again and again; the rate counts input bytes.
void convert_repeatedly(benchmark::State& state, const std::string& input) {
    for (auto _ : state) {
        optswap::Conversion conversion = optswap::convert(input);
        if (conversion.status != 0) {
            state.SkipWithError("the input did not convert");
            break;
        }
        benchmark::DoNotOptimize(conversion.output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

std::size_t input_size(const benchmark::State& state) {
    return static_cast<std::size_t>(state.range(0));
}

void text_to_binary(benchmark::State& state) {
    convert_repeatedly(state, optswap::bench::option_text(input_size(state)));
}

// 16 MiB of each kind of option file; also the cost of each option.
void text_to_binary_kind(benchmark::State& state) {
    const auto kind = static_cast<optswap::bench::OptionFileKind>(state.range(0));
    const optswap::bench::OptionFile file = optswap::bench::option_file(kind, 16 << 20);
    convert_repeatedly(state, file.text);
    state.counters["ns_per_option"] = benchmark::Counter(
        static_cast<double>(state.iterations() * file.options) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// 16 MiB of each kind of option file on one thread, its warnings as
// message lines or as findings (Messages: ByteSink or FindingList).
template <class Messages>
void text_to_binary_one_pass(benchmark::State& state) {
    const auto kind = static_cast<optswap::bench::OptionFileKind>(state.range(0));
    const optswap::bench::OptionFile file = optswap::bench::option_file(kind, 16 << 20);
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(file.text.data());
    for (auto _ : state) {
        optswap::ByteSource source(std::span(bytes, file.text.size()));
        optswap::StringWriter output;
        optswap::ByteSink output_sink(output);
        optswap::StringWriter lines;
        optswap::ByteSink line_sink(lines);
        optswap::FindingList findings;
        if constexpr (std::is_same_v<Messages, optswap::FindingList>)
            optswap::text_to_binary(source, output_sink, findings);
        else
            optswap::text_to_binary(source, output_sink, line_sink);
        line_sink.flush();
        benchmark::DoNotOptimize(findings.findings().data());
        benchmark::DoNotOptimize(lines.text().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.text.size()));
}

void binary_to_text(benchmark::State& state) {
    convert_repeatedly(state, optswap::bench::binary_file(input_size(state)));
}

void ten_line_option_file(benchmark::State& state) {
    convert_repeatedly(state, optswap::bench::ten_line_option_file());
}

// The 1,386-byte file the ten-line option file converts to, back to text.
void written_binary_file(benchmark::State& state) {
    convert_repeatedly(state, optswap::convert(optswap::bench::ten_line_option_file()).output);
}

// A 32 MiB option file in an anonymous file, converted in pieces of 1 MiB
// on as many worker threads as the argument says, its warnings as message
// lines or as findings (Messages: ByteSink or FindingList).
template <class Messages>
void text_to_binary_in_pieces(benchmark::State& state) {
    const std::string input = optswap::bench::option_text(32 << 20);
    const optswap::testing::MemoryFile file(input);
    const int fd = file.get();
    if (fd < 0) {
        state.SkipWithError("no anonymous file");
        return;
    }
    const optswap::PieceLayout layout{.workers = static_cast<unsigned>(state.range(0))};
    for (auto _ : state) {
        optswap::StringWriter output;
        optswap::StringWriter messages;
        optswap::ByteSink output_sink(output);
        optswap::ByteSink message_sink(messages);
        optswap::FindingList findings;
        if constexpr (std::is_same_v<Messages, optswap::FindingList>)
            optswap::text_to_binary_in_pieces(fd, input.size(), output_sink, findings, layout);
        else
            optswap::text_to_binary_in_pieces(fd, input.size(), output_sink, message_sink, layout);
        message_sink.flush();
        benchmark::DoNotOptimize(messages.text().data());
        benchmark::DoNotOptimize(findings.findings().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

// From one kilobyte to 32 MiB, in steps of 32.
BENCHMARK(text_to_binary)->RangeMultiplier(32)->Range(1 << 10, 1 << 25);
// The kinds in the order of bench::OptionFileKind: mixed, dense, warnings,
// comments, long comments, long options.
BENCHMARK(text_to_binary_kind)->DenseRange(0, 5);
BENCHMARK(text_to_binary_one_pass<optswap::ByteSink>)->DenseRange(0, 5);
BENCHMARK(text_to_binary_one_pass<optswap::FindingList>)->DenseRange(0, 5);
BENCHMARK(binary_to_text)->RangeMultiplier(32)->Range(1 << 10, 1 << 25);
BENCHMARK(ten_line_option_file);
BENCHMARK(written_binary_file);
BENCHMARK(text_to_binary_in_pieces<optswap::ByteSink>)->RangeMultiplier(2)->Range(1, 8)->UseRealTime();
BENCHMARK(text_to_binary_in_pieces<optswap::FindingList>)->RangeMultiplier(2)->Range(1, 8)->UseRealTime();

BENCHMARK_MAIN();
