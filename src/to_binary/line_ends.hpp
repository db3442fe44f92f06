// Finding the carriage returns and line feeds that end the lines of an
// option file: in its comments, and where its pieces may start and end.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace optswap {

constexpr bool is_line_end(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }

// The first carriage return or line feed in [first, last), or last. Comments
// are much of a typical option file and run for dozens of bytes, so where
// SSE2 is available they are searched sixteen bytes at a time. Tokens and the
// gaps between options are short: a byte loop, whose exit the processor
// predicts and runs ahead of, is faster for them.
inline const std::uint8_t* find_line_end(const std::uint8_t* first, const std::uint8_t* last) {
#if defined(__SSE2__)
    const __m128i carriage_return = _mm_set1_epi8('\r');
    const __m128i line_feed = _mm_set1_epi8('\n');
    for (; last - first >= 16; first += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const __m128i line_ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, carriage_return),
                                               _mm_cmpeq_epi8(bytes, line_feed));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(line_ends));
        if (found != 0)
            return first + std::countr_zero(found);
    }
#endif
    return std::find_if(first, last, is_line_end);
}

}  // namespace optswap
