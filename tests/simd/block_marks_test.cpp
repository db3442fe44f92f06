// Every way of judging a 64-byte block gives the marks the hand-written
// byte classes call for: for every byte value at every position of a block,
// on blocks of every byte value and on blocks dense with the bytes that
// matter. The fastest judge is the one the processor is known to run best.
#include "simd/block_marks.hpp"

#include "simd/byte_class_lists.hpp"
#include "support/case_name.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace optswap {
namespace {

using Block = std::array<std::uint8_t, 64>;

BlockMarks expected_marks(const Block& block) {
    BlockMarks marks;
    for (unsigned i = 0; i < block.size(); ++i) {
        const std::uint8_t b = block[i];
        marks.starts |= std::uint64_t{testing::listed(testing::kOptionStarts, b) ||
                                      testing::listed(testing::kComments, b)}
                        << i;
        marks.ends |= std::uint64_t{testing::listed(testing::kTokenEnds, b)} << i;
        marks.line_ends |= std::uint64_t{testing::listed(testing::kLineEnds, b)} << i;
    }
    return marks;
}

// Blocks of one byte, with every byte value at every position in turn: each
// mark of each byte is seen alone and among neighbours of every class.
std::vector<Block> one_byte_in_blocks() {
    std::vector<Block> blocks;
    for (const char background : std::string("a-;\t \n\r", 7) + '\0') {
        for (unsigned position = 0; position < 64; ++position) {
            for (unsigned value = 0; value < 256; ++value) {
                Block block;
                block.fill(static_cast<std::uint8_t>(background));
                block[position] = static_cast<std::uint8_t>(value);
                blocks.push_back(block);
            }
        }
    }
    return blocks;
}

std::vector<Block> mixed_blocks() {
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

// A judge of this build, or why it cannot be checked here.
struct Judge {
    std::string name;
    BlockJudge judge;
    std::string missing;
};

Judge bytes_judge() { return {"bytes", marks_by_bytes, ""}; }

Judge sse2_judge() {
#if defined(OPTSWAP_ARCH_SSE2)
    return {"SSE2", marks_by_sse2, ""};
#else
    return {"SSE2", nullptr, "this build has no SSE2 kernel: the portable loops only"};
#endif
}

Judge avx512bw_judge() { return {"AVX512BW", avx512_judge(), "this build or processor has no AVX-512BW"}; }

void PrintTo(const Judge& judge, std::ostream* out) { *out << judge.name; }

class BlockJudges : public ::testing::TestWithParam<Judge> {};

void expect_marks_of_each_byte(BlockJudge judge, const std::vector<Block>& blocks) {
    for (const Block& block : blocks) {
        const BlockMarks marks = judge(block.data());
        const BlockMarks expected = expected_marks(block);
        ASSERT_EQ(marks.starts, expected.starts);
        ASSERT_EQ(marks.ends, expected.ends);
        ASSERT_EQ(marks.line_ends, expected.line_ends);
    }
}

TEST_P(BlockJudges, MarkEveryByteValueAtEveryPosition) {
    const Judge& judge = GetParam();
    if (judge.judge == nullptr)
        GTEST_SKIP() << judge.missing;
    expect_marks_of_each_byte(judge.judge, one_byte_in_blocks());
}

TEST_P(BlockJudges, MarkEveryByteOfMixedBlocks) {
    const Judge& judge = GetParam();
    if (judge.judge == nullptr)
        GTEST_SKIP() << judge.missing;
    expect_marks_of_each_byte(judge.judge, mixed_blocks());
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, BlockJudges,
    ::testing::Values(bytes_judge(), sse2_judge(), avx512bw_judge()),
    testing::case_name);

#if defined(__x86_64__) && !defined(OPTSWAP_PORTABLE)

// What the operating system found the processor to have, learnt apart
// from the check the choice of judge makes.
bool processor_has_avx512bw() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0)
            continue;
        std::istringstream flags(line);
        for (std::string flag; flags >> flag;)
            if (flag == "avx512bw")
                return true;
        return false;
    }
    return false;
}

TEST(FastestBlockJudge, IsAVX512BWWhereTheProcessorHasItAndSSE2Elsewhere) {
    if (processor_has_avx512bw()) {
        ASSERT_NE(avx512_judge(), nullptr);
        EXPECT_NE(avx512_judge(), &marks_by_sse2);
        EXPECT_NE(avx512_judge(), &marks_by_bytes);
        EXPECT_EQ(fastest_block_judge(), avx512_judge());
    } else {
        EXPECT_EQ(avx512_judge(), nullptr);
        EXPECT_EQ(fastest_block_judge(), &marks_by_sse2);
    }
}

#elif defined(__SSE2__) && !defined(OPTSWAP_PORTABLE)

// 32-bit x86 with SSE2: no AVX-512BW kernel is built there.
TEST(FastestBlockJudge, IsSSE2On32BitX86) {
    EXPECT_EQ(avx512_judge(), nullptr);
    EXPECT_EQ(fastest_block_judge(), &marks_by_sse2);
}

#else

// Without SSE2, or with the portable loops forced.
TEST(FastestBlockJudge, IsTheByteLoopWithoutTheVectorKernels) {
    EXPECT_EQ(avx512_judge(), nullptr);
    EXPECT_EQ(fastest_block_judge(), &marks_by_bytes);
}

#endif

}  // namespace
}  // namespace optswap
