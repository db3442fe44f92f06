// Finding the carriage returns and line feeds that end the lines of an
// option file: in its comments, in the -D text no item can hold any more,
// and where its pieces may start and end.
#pragma once

#include "simd/byte_classes.hpp"
#include "simd/instruction_set.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(OPTSWAP_ARCH_SSE2)
#include <emmintrin.h>
#endif

namespace optswap {

// The first carriage return or line feed (or, with kZeroToo, zero byte) in
// [first, last), or last. Comments are much of a typical option file and run
// for dozens of bytes, so where SSE2 is available they are searched sixteen
// bytes at a time. Tokens and the gaps between options are short: a byte
// loop, whose exit the processor predicts and runs ahead of, is faster for them.
template <bool kZeroToo = false>
inline const std::uint8_t* find_line_end(const std::uint8_t* first, const std::uint8_t* last) {
#if defined(OPTSWAP_ARCH_SSE2)
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (; last - first >= 16; first += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return),
                                    _mm_cmpeq_epi8(bytes, line_feed));
        if constexpr (kZeroToo)
            ends = _mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (found != 0)
            return first + std::countr_zero(found);
    }
#endif
    return std::find_if(first, last, kZeroToo ? ends_raw_text : is_line_end);
}

}  // namespace optswap
