// Every way of judging a 64-byte block this build and processor have gives
// the marks the byte classes below call for, on blocks of every byte value
// and on blocks dense with the bytes that matter.
#include "to_binary/block_marks.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace optswap {
namespace {

using Block = std::array<std::uint8_t, 64>;

// Written out here rather than taken from the reader.
BlockMarks expected_marks(const Block& block) {
    BlockMarks marks;
    for (unsigned i = 0; i < block.size(); ++i) {
        const std::uint8_t b = block[i];
        const bool line_end = b == '\r' || b == '\n';
        const bool blank = b == ' ' || b == '\t' || b == '\v' || b == '\f' || line_end || b == 0;
        marks.starts |= std::uint64_t{b == '-' || b == ';'} << i;
        marks.ends |= std::uint64_t{blank || b == ';'} << i;
        marks.line_ends |= std::uint64_t{line_end} << i;
    }
    return marks;
}

std::vector<std::pair<std::string, BlockJudge>> judges() {
    std::vector<std::pair<std::string, BlockJudge>> all = {{"bytes", marks_by_bytes}};
#if defined(OPTSWAP_SSE2)
    all.emplace_back("SSE2", marks_by_sse2);
#endif
    if (avx512_judge() != nullptr)
        all.emplace_back("AVX-512BW", avx512_judge());
    return all;
}

std::vector<Block> test_blocks() {
    std::vector<Block> blocks;
    Block every_byte{};
    for (unsigned start = 0; start < 256; start += 64) {
        for (unsigned i = 0; i < 64; ++i)
            every_byte[i] = static_cast<std::uint8_t>(start + i);
        blocks.push_back(every_byte);
    }
    // Mostly the bytes that mark something, and their neighbours.
    const std::string near = std::string("-;\t\n\v\f\r ,.:<=/", 15) + '\0' + "\x08\x0e\x1f\x2c\x2e\x3a\x3c\xff\x80\xad\xbb";
    std::mt19937 random(12345);
    for (int n = 0; n < 2000; ++n) {
        Block block;
        for (std::uint8_t& b : block)
            b = random() % 3 == 0 ? static_cast<std::uint8_t>(random())
                                  : static_cast<std::uint8_t>(near[random() % near.size()]);
        blocks.push_back(block);
    }
    return blocks;
}

TEST(BlockMarks, EveryJudgeGivesTheMarksOfEachByte) {
    const std::vector<Block> blocks = test_blocks();
    for (const auto& [name, judge] : judges()) {
        SCOPED_TRACE(name);
        for (const Block& block : blocks) {
            const BlockMarks marks = judge(block.data());
            const BlockMarks expected = expected_marks(block);
            ASSERT_EQ(marks.starts, expected.starts);
            ASSERT_EQ(marks.ends, expected.ends);
            ASSERT_EQ(marks.line_ends, expected.line_ends);
        }
    }
}

}  // namespace
}  // namespace optswap
