// Storing a short string, with its terminator, into a field whose bytes
// after the terminator must stay as they are: one store of a fixed width.
#pragma once

#include "simd/instruction_set.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(OPTSWAP_ARCH_SSE2)
#include <emmintrin.h>
#endif

namespace optswap {

// A short store keeps fewer bytes than this, yet reads this many of its text
// and writes this many of its field, whatever it keeps: both must have them.
inline constexpr std::size_t kShortTextReach = 16;

namespace detail {

// A reach of bytes all ones, then a reach of zeros: the reach from
// kShortTextReach - n on holds n ones.
constexpr std::array<std::uint8_t, 2 * kShortTextReach> ramp() {
    std::array<std::uint8_t, 2 * kShortTextReach> bytes{};
    for (std::size_t i = 0; i < kShortTextReach; ++i)
        bytes[i] = 0xFF;
    return bytes;
}

inline constexpr std::array<std::uint8_t, 2 * kShortTextReach> kRamp = ramp();

}  // namespace detail

// The first kept (below kShortTextReach) bytes of text, and a zero behind them.
inline void store_short_text(std::uint8_t* field, const std::uint8_t* text, std::size_t kept) {
#if defined(OPTSWAP_ARCH_SSE2)
    static_assert(kShortTextReach == sizeof(__m128i));
    // One blend of sixteen bytes, whatever the length.
    const __m128i taken =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kRamp.data() + kShortTextReach - kept));
    const __m128i changed =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kRamp.data() + kShortTextReach - 1 - kept));
    const __m128i old_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
    const __m128i new_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(field),
                     _mm_or_si128(_mm_and_si128(taken, new_bytes), _mm_andnot_si128(changed, old_bytes)));
#else
    std::copy_n(text, kept, field);
    field[kept] = 0;
#endif
}

}  // namespace optswap
