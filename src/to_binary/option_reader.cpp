#include "to_binary/option_reader.hpp"

#include "driver/checked_io.hpp"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace optswap {

namespace {

constexpr bool is_line_end(std::uint8_t byte) { return byte == '\r' || byte == '\n'; }
constexpr bool ends_token(std::uint8_t byte) { return is_white_space(byte) || byte == ';' || byte == 0; }

// The first carriage return or line feed in [first, last), or last. Comments
// are much of a typical option file and run for dozens of bytes, so where
// SSE2 is available they are searched sixteen bytes at a time. Tokens and the
// gaps between options are short: a byte loop, whose exit the processor
// predicts and runs ahead of, is faster for them.
const std::uint8_t* find_line_end(const std::uint8_t* first, const std::uint8_t* last) {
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

}  // namespace

// The end of the file reads as end-of-token; a read error aborts.
int OptionReader::check_end(int c) {
    if (c != kEndOfFile)
        return c;
    if (source_.error())
        abort_conversion(messages_, "Error reading source file\n");
    return kEndOfToken;
}

// The line end (or end of file) that closes a comment stands for it.
int OptionReader::skip_comment() { return source_.skip_to(find_line_end); }

int OptionReader::read_separator_or_comment(int c) {
    if (c == ';')
        c = skip_comment();
    c = check_end(c);
    return is_white_space(c) ? kEndOfToken : c;
}

void OptionReader::skip_rest_of_token() {
    read_separator_or_comment(source_.skip_while([](std::uint8_t byte) { return !ends_token(byte); }));
}

std::size_t OptionReader::read_token(std::span<std::uint8_t> into) {
    if (end_of_token_pending_)
        return 0;
    std::size_t length = 0;
    const int end = source_.skip_to([&](const std::uint8_t* first, const std::uint8_t* last) {
        const std::uint8_t* stop = std::find_if(first, last, ends_token);
        const auto run = static_cast<std::size_t>(stop - first);
        if (length < into.size())
            std::copy_n(first, std::min(run, into.size() - length), into.data() + length);
        length += run;
        return stop;
    });
    read_separator_or_comment(end);  // takes a comment along, stops at a read error
    end_of_token_pending_ = true;
    return length;
}

bool OptionReader::find_option_start() {
    end_of_token_pending_ = false;  // a pending end-of-token is text outside options
    for (;;) {
        // Bulk-skip everything that can neither start an option nor a comment.
        int c = source_.skip_while([](std::uint8_t byte) { return byte != '-' && byte != ';'; });
        if (c == ';')
            c = skip_comment();
        if (c == '-')
            return true;
        if (c == kEndOfFile) {
            check_end(c);
            return false;
        }
    }
}

}  // namespace optswap
