// The lexer of the block reader: walks option text the source holds a
// 64-byte block at a time, with the marks of the block that holds the
// position and of the one behind it, so a token that starts in the first
// ends in one of the two, and finding it costs a few bit operations.
#pragma once

#include "simd/block_marks.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace optswap {

// The bits from bit on (bit below 64).
constexpr std::uint64_t from_bit(unsigned bit) { return ~std::uint64_t{0} << bit; }

class BlockWalk {
public:
    // The two blocks read at a time, which must be readable from start.
    static constexpr std::ptrdiff_t kWalkedBytes = 128;

    BlockWalk(BlockJudge judge, const std::uint8_t* start)
        : judge_(judge), block_(start), marks_(judge(start)), next_marks_(judge(start + 64)) {}

    const std::uint8_t* block() const { return block_; }
    const BlockMarks& marks() const { return marks_; }
    // Where the first line end from bit at (below 64) on lies, counting on
    // into the next block; 128 if neither has one.
    unsigned line_end_from(unsigned at) const {
        const std::uint64_t here = marks_.line_ends & from_bit(at);
        const int bit = here != 0 ? std::countr_zero(here) : 64 + std::countr_zero(next_marks_.line_ends);
        return static_cast<unsigned>(bit);
    }
    // The token-end candidates from bit at (1 to 64) on, as bits from 0;
    // shifted in two steps, so that neither shift is by 64.
    std::uint64_t ends_from(unsigned at) const {
        return marks_.ends >> 1 >> (at - 1) | next_marks_.ends << (64 - at);
    }
    // On to the next block; the one behind it must be readable.
    void advance() {
        block_ += 64;
        marks_ = next_marks_;
        next_marks_ = judge_(block_ + 64);
    }
    void restart_at(const std::uint8_t* start) { *this = BlockWalk(judge_, start); }

private:
    BlockJudge judge_;
    const std::uint8_t* block_;
    BlockMarks marks_;
    BlockMarks next_marks_;
};

}  // namespace optswap
