// Storing a string shorter than sixteen bytes, with its terminator, into a
// field whose bytes after the terminator must stay as they are.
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

namespace detail {

// Sixteen bytes from 16 - n on: n bytes all ones, then zeros.
inline constexpr std::array<std::uint8_t, 32> kRamp = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace detail

// The first kept (below 16) bytes of text, and a zero behind them. Sixteen
// bytes must be readable from text and writable from field.
inline void store_short_text(std::uint8_t* field, const std::uint8_t* text, std::size_t kept) {
#if defined(OPTSWAP_ARCH_SSE2)
    // One blend of sixteen bytes, whatever the length.
    const __m128i taken = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kRamp.data() + 16 - kept));
    const __m128i changed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kRamp.data() + 15 - kept));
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
