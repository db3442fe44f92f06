// The findings of an option file converted in pieces: each at its offset in
// the whole file, and all of those of one run from start to end, whatever
// the pieces' size and the number of workers, also where a piece is
// converted again in order.
#include "in_pieces/text_to_binary_in_pieces.hpp"

#include "benchmark_inputs.hpp"
#include "findings/finding.hpp"
#include "support/byte_feeds.hpp"
#include "support/memory_file.hpp"
#include "support/finding_lists.hpp"
#include "to_binary/text_to_binary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

using namespace std::literals;
using testing::StringSink;

using Placed = testing::SeenFinding;
using testing::in_offset_order;

struct Converted {
    std::string file;
    std::vector<Placed> findings;
    bool operator==(const Converted&) const = default;
};

Converted from_start_to_end(std::string_view text) {
    ByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    StringSink file;
    FindingList findings;
    text_to_binary(source, file.sink(), findings);
    return {file.text(), in_offset_order(findings.findings())};
}

Converted in_pieces(std::string_view text, PieceLayout layout) {
    const testing::MemoryFile fd(text);
    EXPECT_TRUE(fd);
    StringSink file;
    FindingList findings;
    text_to_binary_in_pieces(fd.get(), text.size(), file.sink(), findings, layout);
    return {file.text(), in_offset_order(findings.findings())};
}

std::string repeated(std::string_view line, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

constexpr std::string_view kNotAnOption = "\" is not an option: options start with \"-\"";

TEST(InPiecesFindings, EachAtItsOffsetInTheWholeFile) {
    const std::string text =
        "-A\n"
        "ml -wxyz\r\n"
        "-DA=1 -DB=2\n"
        "\n"
        "-f88 -mx ; -Ax\n"
        "-Q -zXfoo\r"
        "tail";
    const std::vector<Placed> expected = {
        {FindingCode::not_an_option, 3, "\"ml" + std::string(kNotAnOption)},
        {FindingCode::unknown_w_switch, 6, "unknown -w switch \"xyz\""},
        {FindingCode::define_holds_define, 13, "-D takes the rest of its line: its value holds \" -D\""},
        {FindingCode::ignored_characters, 26, "\"8\" is ignored after -f8"},
        {FindingCode::no_effect, 31, "-mx changes nothing: no value of -m is \"x\""},
        {FindingCode::invalid_option, 41, "-Q is an invalid option"},
        {FindingCode::unknown_z_string, 44, "unknown -z string \"X\""},
        {FindingCode::not_an_option, 51, "\"tail" + std::string(kNotAnOption)},
    };
    ASSERT_EQ(from_start_to_end(text).findings, expected);
    for (const std::uint64_t piece_size : {1u, 5u, 16u, 100u})
        for (const unsigned workers : {1u, 3u})
            EXPECT_EQ(in_pieces(text, {piece_size, workers}).findings, expected)
                << "pieces of " << piece_size << " bytes, " << workers << " workers";
}

// The carried state decides whether a -D is too long: item 307 fills over
// many pieces, and each -D after that warns.
TEST(InPiecesFindings, DTextFillingItsItemOverManyPieces) {
    const std::string line = "-DVERSION=2\r\n";
    const std::string text = repeated(line, 30);
    std::vector<Placed> expected;
    // Each -D adds its 9 characters and a ";": 12 of them fit in 126.
    for (std::uint64_t i = 12; i < 30; ++i)
        expected.push_back({FindingCode::text_too_long, i * line.size(), "-D option text too long, truncated"});
    for (const std::uint64_t piece_size : {1u, 16u, 64u})
        for (const unsigned workers : {1u, 3u})
            EXPECT_EQ(in_pieces(text, {piece_size, workers}).findings, expected)
                << "pieces of " << piece_size << " bytes, " << workers << " workers";
}

// A piece keeps at most 512 Ki findings; one with more is converted again
// on the main thread, in order with the pieces around it.
TEST(InPiecesFindings, APieceWithTooManyFindingsIsConvertedAgainInOrder) {
    constexpr std::uint64_t kQs = 600'000;
    const std::string text = "-ml -X\n" + repeated("-Q\n", kQs) + "-mh -Y\n";
    std::vector<Placed> expected = {{FindingCode::invalid_option, 4, "-X is an invalid option"}};
    for (std::uint64_t i = 0; i < kQs; ++i)
        expected.push_back({FindingCode::invalid_option, 7 + 3 * i, "-Q is an invalid option"});
    expected.push_back({FindingCode::invalid_option, 7 + 3 * kQs + 4, "-Y is an invalid option"});
    for (const std::uint64_t piece_size : {1u << 22, 1u << 20})
        for (const unsigned workers : {1u, 2u})
            EXPECT_TRUE(in_pieces(text, {piece_size, workers}).findings == expected)
                << "pieces of " << piece_size << " bytes, " << workers << " workers";
}

// Each piece hands over its findings as one chunk, at the offsets of the
// file and in the order they were made: joined as they are, with no sort,
// the chunks hold those of one run.
TEST(InPiecesFindings, EachPieceHandsItsFindingsOverAsAChunkInOrder) {
    constexpr std::uint64_t kLines = 40;
    const std::string text = repeated("-Q -X\n", kLines);
    std::vector<Placed> expected;
    for (std::uint64_t i = 0; i < kLines; ++i) {
        expected.push_back({FindingCode::invalid_option, 6 * i, "-Q is an invalid option"});
        expected.push_back({FindingCode::invalid_option, 6 * i + 3, "-X is an invalid option"});
    }
    for (const unsigned workers : {1u, 3u}) {
        const testing::MemoryFile fd(text);
        ASSERT_TRUE(fd);
        StringSink file;
        FindingList findings;
        text_to_binary_in_pieces(fd.get(), text.size(), file.sink(), findings, {32, workers});
        EXPECT_GT(findings.chunks().size(), 1u) << workers << " workers";
        EXPECT_EQ(testing::seen(findings.findings()), expected) << workers << " workers";
    }
}

// Every kind of benchmark file, large enough for many pieces.
TEST(InPiecesFindings, BenchmarkKindsGiveTheFindingsOfOneRun) {
    for (int kind = 0; kind <= static_cast<int>(bench::OptionFileKind::long_options); ++kind) {
        SCOPED_TRACE(kind);
        const std::string text = bench::option_file(static_cast<bench::OptionFileKind>(kind), 3 << 20).text;
        const Converted expected = from_start_to_end(text);
        EXPECT_TRUE(in_pieces(text, {1 << 18, 4}) == expected);
    }
}

}  // namespace
}  // namespace optswap
