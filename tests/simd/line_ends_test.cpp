// find_line_end finds the first byte of the hand-written line-end list
// (with kZeroToo, the raw-text-end list) in ranges of every length up to
// two and a half vectors, for every byte value at every offset, whether the
// bytes behind it end lines or not.
#include "simd/line_ends.hpp"

#include "simd/byte_class_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace optswap {
namespace {

template <bool kZeroToo>
void expect_first_end_found(std::string_view ends) {
    // Before the byte tried, bytes that end nothing; behind it either those
    // or line feeds, which end a line in both searches.
    for (const std::uint8_t behind : {std::uint8_t{'a'}, std::uint8_t{'\n'}}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::vector<std::uint8_t> bytes(length, 'a');
            const std::uint8_t* const first = bytes.data();
            const std::uint8_t* const last = first + length;
            ASSERT_EQ(find_line_end<kZeroToo>(first, last), last) << length;
            for (std::size_t offset = 0; offset < length; ++offset) {
                std::fill(bytes.begin() + offset + 1, bytes.end(), behind);
                const std::size_t next_end = behind == '\n' && offset + 1 < length ? offset + 1 : length;
                for (unsigned value = 0; value < 256; ++value) {
                    bytes[offset] = static_cast<std::uint8_t>(value);
                    const std::size_t expected = testing::listed(ends, bytes[offset]) ? offset : next_end;
                    ASSERT_EQ(find_line_end<kZeroToo>(first, last) - first, static_cast<std::ptrdiff_t>(expected))
                        << "length " << length << ", byte " << value << " at " << offset << ", then "
                        << int{behind};
                }
                bytes[offset] = 'a';
            }
        }
    }
}

TEST(FindLineEnd, FindsTheFirstCarriageReturnOrLineFeed) { expect_first_end_found<false>(testing::kLineEnds); }

TEST(FindLineEnd, WithZeroTooFindsTheFirstZeroByteAsWell) { expect_first_end_found<true>(testing::kRawTextEnds); }

}  // namespace
}  // namespace optswap
