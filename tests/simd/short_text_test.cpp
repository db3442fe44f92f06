// store_short_text stores exactly the first kept bytes of its text and a
// zero, for every length it takes, and leaves every byte of the field after
// the zero as it was.
#include "simd/short_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace optswap {
namespace {

using Bytes = std::array<std::uint8_t, 32>;

// Distinct from each other and from zero, so a byte in the wrong place shows.
Bytes ramp_from(std::uint8_t start) {
    Bytes bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(start + i);
    return bytes;
}

TEST(StoreShortText, StoresTheKeptBytesAndAZeroAndKeepsTheRest) {
    const Bytes texts[] = {ramp_from(0x41), ramp_from(0xE0), Bytes{}};
    const Bytes fields[] = {ramp_from(0x80), Bytes{}, ramp_from(0x01)};
    for (const Bytes& text : texts) {
        for (const Bytes& old_field : fields) {
            for (std::size_t kept = 0; kept < 16; ++kept) {
                Bytes field = old_field;
                store_short_text(field.data(), text.data(), kept);
                for (std::size_t i = 0; i < field.size(); ++i) {
                    const std::uint8_t expected = i < kept ? text[i] : i == kept ? 0 : old_field[i];
                    ASSERT_EQ(field[i], expected) << "kept " << kept << ", byte " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace optswap
