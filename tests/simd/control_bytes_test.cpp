// find_control_byte finds the first byte of the hand-written list of control
// bytes in ranges of every length up to two and a half vectors, for every
// byte value at every offset, whether the bytes behind it are control bytes
// or not; control_byte_mask marks each of them in a block.
#include "simd/control_bytes.hpp"

#include "simd/byte_class_lists.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace optswap {
namespace {

TEST(FindControlByte, FindsTheFirstByteBelowABlankOr0x7F) {
    for (const std::uint8_t behind : {std::uint8_t{'a'}, std::uint8_t{'\t'}}) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::vector<std::uint8_t> bytes(length, 0x80);
            const std::uint8_t* const first = bytes.data();
            const std::uint8_t* const last = first + length;
            ASSERT_EQ(find_control_byte(first, last), last) << length;
            for (std::size_t offset = 0; offset < length; ++offset) {
                std::fill(bytes.begin() + offset + 1, bytes.end(), behind);
                const std::size_t next = behind == '\t' && offset + 1 < length ? offset + 1 : length;
                for (unsigned value = 0; value < 256; ++value) {
                    bytes[offset] = static_cast<std::uint8_t>(value);
                    const std::size_t expected = testing::listed(testing::kControlBytes, bytes[offset]) ? offset : next;
                    ASSERT_EQ(find_control_byte(first, last) - first, static_cast<std::ptrdiff_t>(expected))
                        << "length " << length << ", byte " << value << " at " << offset << ", then "
                        << int{behind};
                }
                bytes[offset] = 0x80;
            }
        }
    }
}

// Every byte value at every place of a block, among bytes that are control
// bytes or not.
TEST(ControlByteMask, MarksEachControlByteOfTheBlock) {
    for (const std::uint8_t around : {std::uint8_t{'a'}, std::uint8_t{0x80}, std::uint8_t{'\n'}}) {
        std::vector<std::uint8_t> block(kControlBlock, around);
        const std::uint64_t others = testing::listed(testing::kControlBytes, around) ? ~std::uint64_t{0} : 0;
        for (std::size_t place = 0; place < kControlBlock; ++place) {
            for (unsigned value = 0; value < 256; ++value) {
                block[place] = static_cast<std::uint8_t>(value);
                const std::uint64_t bit = std::uint64_t{1} << place;
                const std::uint64_t expected =
                    (others & ~bit) | (testing::listed(testing::kControlBytes, block[place]) ? bit : 0);
                ASSERT_EQ(control_byte_mask(block.data()), expected)
                    << "byte " << value << " at " << place << " among " << int{around};
            }
            block[place] = around;
        }
    }
}

}  // namespace
}  // namespace optswap
