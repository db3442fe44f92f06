// What the block reader knows of each 64-byte block of option text before
// it looks for options: one bit per byte for whether the byte may start an
// option or a comment ("-" or ";"), whether it ends a token (a blank, line
// end, ";" or zero byte), and whether it ends a line. They hold whatever the
// bytes around are, so finding the next option or the end of a comment
// costs a few bit operations.
//
// Three ways of judging a block give the same marks: a byte loop over the
// byte classes, SSE2 (on every x86-64 processor) and AVX-512BW, chosen while
// running where the processor has it.
#pragma once

#include "simd/instruction_set.hpp"

#include <cstdint>

namespace optswap {

struct BlockMarks {
    std::uint64_t starts = 0;
    std::uint64_t ends = 0;
    std::uint64_t line_ends = 0;
    bool operator==(const BlockMarks&) const = default;
};

// Each judges the 64 bytes from block.
using BlockJudge = BlockMarks (*)(const std::uint8_t* block);

BlockMarks marks_by_bytes(const std::uint8_t* block);
#if defined(OPTSWAP_ARCH_SSE2)
BlockMarks marks_by_sse2(const std::uint8_t* block);
#endif
// The AVX-512BW judge, or nullptr where this build or processor has none.
BlockJudge avx512_judge();

// The fastest judge of this build on this processor.
BlockJudge fastest_block_judge();

}  // namespace optswap
