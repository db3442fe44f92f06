// Finding the control bytes of a text: its line ends, tabs and whatever
// else below a blank, and 0x7F. A look over a whole option file for its
// lines and for bytes that are no text stops only at these.
#pragma once

#include "simd/byte_classes.hpp"
#include "simd/instruction_set.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(OPTSWAP_ARCH_SSE2)
#include <emmintrin.h>
#endif

namespace optswap {

inline constexpr std::size_t kControlBlock = 64;

// One bit for each of the kControlBlock bytes from block, the lowest for the
// first: whether it is a control byte. Lines of option text are often
// shorter than a block, so a look at every line end costs a bit operation.
inline std::uint64_t control_byte_mask(const std::uint8_t* block) {
    std::uint64_t mask = 0;
#if defined(OPTSWAP_ARCH_SSE2)
    const __m128i highest_below_blank = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    for (std::size_t i = 0; i < kControlBlock; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const __m128i below_blank = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_below_blank), bytes);
        const __m128i controls = _mm_or_si128(below_blank, _mm_cmpeq_epi8(bytes, del));
        mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(controls))) << i;
    }
#else
    for (std::size_t i = 0; i < kControlBlock; ++i)
        mask |= static_cast<std::uint64_t>(is_control(block[i])) << i;
#endif
    return mask;
}

// The same for whether each byte is the given one: a block of lines whose
// control bytes are only line ends and tabs is only counted.
inline std::uint64_t byte_mask(const std::uint8_t* block, std::uint8_t byte) {
    std::uint64_t mask = 0;
#if defined(OPTSWAP_ARCH_SSE2)
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    for (std::size_t i = 0; i < kControlBlock; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
        mask |= static_cast<std::uint64_t>(found) << i;
    }
#else
    for (std::size_t i = 0; i < kControlBlock; ++i)
        mask |= static_cast<std::uint64_t>(block[i] == byte) << i;
#endif
    return mask;
}

// The first control byte in [first, last), or last. Lines of text are tens
// of bytes long, so where SSE2 is available they are searched sixteen bytes
// at a time.
inline const std::uint8_t* find_control_byte(const std::uint8_t* first, const std::uint8_t* last) {
#if defined(OPTSWAP_ARCH_SSE2)
    const __m128i highest_below_blank = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; last - first >= 16; first += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
        const __m128i below_blank = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_below_blank), bytes);
        const __m128i controls = _mm_or_si128(below_blank, _mm_cmpeq_epi8(bytes, del));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(controls));
        if (found != 0)
            return first + std::countr_zero(found);
    }
#endif
    return std::find_if(first, last, is_control);
}

}  // namespace optswap
