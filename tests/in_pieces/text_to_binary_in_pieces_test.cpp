// Converting an option file in pieces on worker threads must give exactly
// the bytes and the messages of one run from start to end, whatever the
// pieces' size and the number of workers: the carried -u and -D state, the
// bytes a shorter text leaves behind a longer one, lines longer than a
// piece and pieces too talkative to keep their messages.
#include "in_pieces/text_to_binary_in_pieces.hpp"

#include "benchmark_inputs.hpp"
#include "support/byte_feeds.hpp"
#include "support/case_name.hpp"
#include "support/config_bytes.hpp"
#include "support/file_and_messages.hpp"
#include "support/guarded_sink.hpp"
#include "support/memory_file.hpp"
#include "to_binary/text_to_binary.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <sched.h>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::StringSink;

using Converted = testing::FileAndMessages;

Converted from_start_to_end(std::string_view text, testing::Feed feed = testing::Feed::memory) {
    testing::FedSource fed(std::string(text), feed);
    StringSink file;
    StringSink messages;
    text_to_binary(fed.source(), file.sink(), messages.sink());
    return {file.text(), messages.text()};
}

Converted in_pieces(std::string_view text, PieceLayout layout) {
    const testing::MemoryFile fd(text);
    EXPECT_TRUE(fd);
    StringSink file;
    StringSink messages;
    text_to_binary_in_pieces(fd.get(), text.size(), file.sink(), messages.sink(), layout);
    return {file.text(), messages.text()};
}

void expect_same_in_pieces(std::string_view text, std::initializer_list<std::uint64_t> piece_sizes,
                           std::initializer_list<unsigned> worker_counts = {1, 3}) {
    const Converted expected = from_start_to_end(text);
    for (const std::uint64_t piece_size : piece_sizes)
        for (const unsigned workers : worker_counts)
            EXPECT_EQ(in_pieces(text, {piece_size, workers}), expected)
                << "pieces of " << piece_size << " bytes, " << workers << " workers";
}

std::string repeated(std::string_view line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

struct PieceCase {
    const char* name;
    std::string text;
};

void PrintTo(const PieceCase& piece_case, std::ostream* os) { *os << piece_case.name; }

class InPieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(InPieces, GivesTheFileAndMessagesOfOneRun) {
    expect_same_in_pieces(GetParam().text, {1, 2, 5, 16, 100, 4096});
}

INSTANTIATE_TEST_SUITE_P(
    CarriedState, InPieces,
    ::testing::Values(
        // -p- sets item 226 only while no -u came before, in any piece.
        PieceCase{"p_without_any_u", repeated("-p-\n-p\n", 40)},
        PieceCase{"u_after_many_p", repeated("-p-\n", 30) + "-u-\n" + repeated("-p-\r\n", 30)},
        PieceCase{"u_then_p_in_turns", repeated("-u -p-\n-p- -u-\n-p\n", 12)},
        // -D text fills item 307 over many pieces, then each line warns.
        PieceCase{"d_text_filling_item_307", repeated("-DVERSION=2\r\n", 30)},
        PieceCase{"d_options_without_text", repeated("-D\n", 200) + "-DLATE\n"},
        PieceCase{"d_text_past_a_piece", "-D" + std::string(300, 'x') + "\n-D\n-DY\n"},
        // A shorter text keeps the tail of a longer one behind its terminator.
        PieceCase{"shorter_text_over_longer", "-Iabcdefghijkl\n-Ixy\n-j123456\n-j7\n"},
        PieceCase{"long_lines", std::string(3000, ';') + "\n-I" + std::string(500, 'i') +
                                    " -ml\n" + std::string(700, ' ') + "-zC" +
                                    std::string(40, 'c') + "\r-w" + std::string(900, 'w')},
        PieceCase{"one_line_over_many_pieces",
                  "-Ione" + std::string(20'000, 'x') + "-ml\n-Itwo" + std::string(3000, ' ') + "-mt"},
        PieceCase{"carriage_returns_only", repeated("-ml\r-wamp-\r; note -X\r\r-DA;B\r", 9)},
        PieceCase{"no_final_line_end", "-u\n-p-\n-DEND -Iinc"},
        PieceCase{"zero_bytes", "-DA\0B\n-I\0x -ml\n\0-Q\0"s}),
    testing::case_name);

// More warnings than a piece keeps: such pieces are converted again in order.
TEST(InPiecesMessages, ManyWarningsComeOutInOrder) {
    const std::string text = repeated("-Q -X\n-ml -R\n", 6000) + repeated("-Iok\n", 10);
    expect_same_in_pieces(text, {8 * 1024, 1 << 20}, {2});
}

// A piece keeps at most 512 Ki warnings; one with more is converted again
// on the main thread, after the pieces before it and before those after it.
TEST(InPiecesMessages, APieceWithTooManyWarningsIsConvertedAgainInOrder) {
    const std::string text = "-ml -X\n" + repeated("-Q\n", 600'000) + "-mh -Y\n";
    expect_same_in_pieces(text, {1 << 22, 1 << 20}, {1, 2});
}

// A piece's warnings are written out in batches that each fill at most the
// 64 KiB message buffer, a row of 35 bytes (the longest warning line,
// "-i option text too long, truncated") for each: 1,872 fit in one batch,
// and 1,873 warnings take two. Their lines are the warnings in file order.
TEST(InPiecesMessages, OneWarningMoreThanABatchHolds) {
    const std::string too_long = "-i option text too long, truncated\n";
    ASSERT_EQ(too_long.size(), 35u);
    ASSERT_LT(1872 * too_long.size(), 64u * 1024);
    ASSERT_GT(1873 * too_long.size(), 64u * 1024);
    const std::string text = "-Q\n" + repeated("-i0123456789\n", 1871) + "-X\n";
    const std::string messages =
        "-Q is an invalid option\n" + repeated(too_long, 1871) + "-X is an invalid option\n";
    const std::string file = testing::written_file_with({testing::text_change(304, "012345678")});
    for (const unsigned workers : {1, 2}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const testing::MemoryFile fd(text);
        ASSERT_TRUE(fd);
        StringSink destination;
        testing::GuardedStringSink warnings;
        text_to_binary_in_pieces(fd.get(), text.size(), destination.sink(), warnings.sink(),
                                 {1 << 20, workers});
        EXPECT_TRUE(warnings.guard_intact()) << "written past the message buffer";
        EXPECT_TRUE(destination.text() == file);
        EXPECT_EQ(warnings.text(), messages);
    }
}

#if defined(CPU_SETSIZE) && OPTSWAP_HAVE_SCHED_GETAFFINITY
// Whether files of these sizes are worth converting in pieces, asked from a
// thread allowed only the first processors count of those this one may use;
// nothing when there are fewer.
std::optional<std::vector<bool>> worth_in_pieces_on(int processors,
                                                    const std::vector<std::uint64_t>& sizes) {
    std::optional<std::vector<bool>> answers;
    std::thread([&] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < processors)
            return;
        cpu_set_t first;
        CPU_ZERO(&first);
        for (int cpu = 0, taken = 0; taken < processors; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &first);
                ++taken;
            }
        if (sched_setaffinity(0, sizeof first, &first) != 0)
            return;
        answers.emplace();
        for (const std::uint64_t size : sizes)
            answers->push_back(worth_converting_in_pieces(size));
    }).join();
    return answers;
}

// An option file of several MiB is converted in pieces wherever two
// processors or more may run them, and a file of a few KiB never is; with
// one processor, no file is.
TEST(WorthConvertingInPieces, AFileOfSeveralMebibytesWithTwoProcessorsOrMore) {
    constexpr std::uint64_t kMiB = 1 << 20;
    const std::vector<std::uint64_t> sizes = {5 * kMiB, 100 * kMiB, 64 * 1024, 0};
    const std::optional<std::vector<bool>> on_one = worth_in_pieces_on(1, sizes);
    ASSERT_TRUE(on_one);
    EXPECT_EQ(*on_one, (std::vector<bool>{false, false, false, false}));
    const std::optional<std::vector<bool>> on_two = worth_in_pieces_on(2, sizes);
    if (!on_two)
        GTEST_SKIP() << "this test may use one processor only";
    EXPECT_EQ(*on_two, (std::vector<bool>{true, true, false, false}));
}
#endif

// Each kind of option file the benchmark times gives the same file and
// messages read by characters alone (a byte per read leaves the block
// reader nothing to read), read in blocks, and in pieces.
class BenchmarkKinds : public ::testing::TestWithParam<bench::OptionFileKind> {};

TEST_P(BenchmarkKinds, ConvertAlikeByCharactersInBlocksAndInPieces) {
    const std::string text = bench::option_file(GetParam(), 300'000).text;
    const Converted by_characters = from_start_to_end(text, testing::Feed::one_byte_reads);
    ASSERT_EQ(from_start_to_end(text), by_characters);
    expect_same_in_pieces(text, {4096, 64 * 1024}, {1, 4});
}

std::string kind_name(const ::testing::TestParamInfo<bench::OptionFileKind>& info) {
    constexpr std::string_view kNames[] = {"mixed",    "dense",         "warnings",
                                           "comments", "long_comments", "long_options"};
    return std::string(kNames[static_cast<int>(info.param)]);
}

INSTANTIATE_TEST_SUITE_P(Generated, BenchmarkKinds,
                         ::testing::Values(bench::OptionFileKind::mixed, bench::OptionFileKind::dense,
                                           bench::OptionFileKind::warnings, bench::OptionFileKind::comments,
                                           bench::OptionFileKind::long_comments,
                                           bench::OptionFileKind::long_options),
                         kind_name);

// Every piece's boundary on the byte before a line end: each line starts
// with its line end and a piece is a whole number of lines. The piece then
// ends after that line end and the next begins behind it, with LF, CR and
// CR LF alike: options that end on the boundary byte, a "-" alone there,
// -D text and -u carried from piece to piece.
TEST(InPiecesBoundaries, OnTheByteBeforeALineEnd) {
    constexpr std::string_view kLines[] = {
        "-DNAME=123", "-ml -wamp ", "-u -p-    ", "-p- -mh -A", "; note -mt",
        "-Iinclude ", "-D        ", "-Q -A- -K ", "-j12 -g3 -", "-zCcode -u",
    };
    for (const std::string_view line : kLines)
        ASSERT_EQ(line.size(), kLines[0].size()) << line;
    for (const std::string_view line_end : {"\n"sv, "\r"sv, "\r\n"sv}) {
        std::string text;
        for (std::size_t i = 0; i < 300; ++i)
            text.append(line_end).append(kLines[(i * 7 + i / 10) % std::size(kLines)]);
        const std::uint64_t line = line_end.size() + kLines[0].size();
        SCOPED_TRACE(line_end == "\n" ? "LF" : line_end == "\r" ? "CR" : "CR LF");
        expect_same_in_pieces(text, {line, 2 * line, 7 * line});
    }
}

// Random files over the characters that matter to the option reader.
TEST(InPiecesRandom, GiveTheFileAndMessagesOfOneRun) {
    constexpr std::string_view kCharacters =
        "-----------;  \t\r\n\n\r\n\0uupppDDDIIzwmjg1AfM+8Zxyamlh0123456789QXCsT"sv;
    std::mt19937 random(20261222);
    for (int round = 0; round < 100; ++round) {
        std::uniform_int_distribution<std::size_t> length(0, 2500);
        std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
        std::string text(length(random), ' ');
        for (char& c : text)
            c = kCharacters[pick(random)];
        SCOPED_TRACE("round " + std::to_string(round));
        expect_same_in_pieces(text, {3, 29, 500}, {2, 5});
    }
}

}  // namespace
}  // namespace optswap
