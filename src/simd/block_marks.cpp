// The three judges of a 64-byte block: the byte loop, SSE2 and AVX-512BW,
// and the choice among them for this processor.
#include "simd/block_marks.hpp"

#include "simd/byte_classes.hpp"

#if defined(OPTSWAP_ARCH_SSE2)
#include <immintrin.h>
#endif

namespace optswap {

BlockMarks marks_by_bytes(const std::uint8_t* block) {
    BlockMarks marks;
    for (unsigned i = 0; i < 64; ++i) {
        marks.starts |= std::uint64_t{starts_option_or_comment(block[i])} << i;
        marks.ends |= std::uint64_t{ends_token(block[i])} << i;
        marks.line_ends |= std::uint64_t{is_line_end(block[i])} << i;
    }
    return marks;
}

#if defined(OPTSWAP_ARCH_SSE2)

BlockMarks marks_by_sse2(const std::uint8_t* block) {
    BlockMarks marks;
    const auto bits = [](__m128i matches) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(matches))};
    };
    for (unsigned part = 0; part < 4; ++part) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i semicolon = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(';'));
        const __m128i dash = _mm_cmpeq_epi8(chunk, _mm_set1_epi8('-'));
        // Tab to carriage return, as the bytes that are at most 4 above a tab.
        const __m128i above_tab = _mm_sub_epi8(chunk, _mm_set1_epi8('\t'));
        const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(above_tab, _mm_set1_epi8(4)), above_tab);
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')),
                                            _mm_cmpeq_epi8(chunk, _mm_setzero_si128()));
        const __m128i line_ends = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')),
                                               _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
        marks.starts |= bits(_mm_or_si128(dash, semicolon)) << (16 * part);
        marks.ends |= bits(_mm_or_si128(_mm_or_si128(controls, blanks), semicolon)) << (16 * part);
        marks.line_ends |= bits(line_ends) << (16 * part);
    }
    return marks;
}

#endif

#if defined(OPTSWAP_ARCH_AVX512BW)

namespace {

// The whole block in one register, each comparison giving its 64 bits at once.
[[gnu::target("avx512bw")]] BlockMarks marks_by_avx512(const std::uint8_t* block) {
    const __m512i bytes = _mm512_loadu_si512(block);
    // Tab to carriage return, as the bytes that are at most 4 above a tab.
    const __mmask64 controls =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), _mm512_set1_epi8(4));
    const __mmask64 semicolons = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(';'));
    const __mmask64 dashes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
    const __mmask64 blanks = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
                             _mm512_cmpeq_epi8_mask(bytes, _mm512_setzero_si512());
    const __mmask64 line_ends = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')) |
                                _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    return {dashes | semicolons, controls | blanks | semicolons, line_ends};
}

}  // namespace

// The processor's features are read once, before main.
BlockJudge avx512_judge() {
    return __builtin_cpu_supports("avx512bw") ? marks_by_avx512 : nullptr;
}

#else

BlockJudge avx512_judge() { return nullptr; }

#endif

BlockJudge fastest_block_judge() {
    if (const BlockJudge avx512 = avx512_judge(); avx512 != nullptr)
        return avx512;
#if defined(OPTSWAP_ARCH_SSE2)
    return marks_by_sse2;
#else
    return marks_by_bytes;
#endif
}

}  // namespace optswap
