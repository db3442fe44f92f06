// The lexical layer of an option file: characters one at a time, with white
// space, comments, zero bytes and the end of the file all read as the
// end-of-token value 0.
#pragma once

#include "io/byte_source.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace optswap {

inline constexpr int kEndOfToken = 0;

constexpr bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool ends_token(std::uint8_t byte) { return is_white_space(byte) || byte == ';' || byte == 0; }

// Options are short: a token longer than this is read as it comes.
inline constexpr std::size_t kLongestBufferedToken = 15;

// What a handler reads of a token the source holds whole: its characters,
// then end-of-token for ever, as the option reader would give them.
class TokenReader {
public:
    explicit TokenReader(std::span<const std::uint8_t> token) : token_(token) {}
    int next_option_char() { return next_ < token_.size() ? token_[next_++] : kEndOfToken; }
    // As OptionReader::read_token.
    std::size_t read_token(std::span<std::uint8_t> into) {
        const std::size_t length = token_.size() - next_;
        std::copy_n(token_.begin() + static_cast<std::ptrdiff_t>(next_), std::min(length, into.size()),
                    into.begin());
        next_ = token_.size();
        return length;
    }

private:
    std::span<const std::uint8_t> token_;
    std::size_t next_ = 0;
};

class OptionReader {
public:
    explicit OptionReader(ByteSource& source) : source_(source) {}

    // Next character (1-255) or kEndOfToken. A ";" starts a comment that runs
    // to the line end. Aborts with "Error reading source file" on a read error.
    int read_option_char() {
        if (end_of_token_pending_) {
            end_of_token_pending_ = false;
            return kEndOfToken;
        }
        const int c = source_.get();
        if (c > ' ' && c != ';') [[likely]]  // neither a separator nor a comment
            return c;
        if (is_white_space(c))
            return kEndOfToken;
        return read_separator_or_comment(c);
    }
    // As read_option_char, but an end-of-token stays pending: every further
    // call reports it again, and the next read_option_char consumes it.
    int next_option_char() {
        const int c = read_option_char();
        if (c == kEndOfToken)
            end_of_token_pending_ = true;
        return c;
    }
    // Discards characters up to and including the next end-of-token.
    void skip_token() {
        if (end_of_token_pending_)  // what handlers usually leave
            end_of_token_pending_ = false;
        else
            skip_rest_of_token();
    }
    // Reads the characters up to the next end-of-token, as next_option_char
    // would one by one (the end-of-token stays pending), copying the first
    // into.size() of them to into; returns how many there were.
    std::size_t read_token(std::span<std::uint8_t> into);
    // Consumes text outside options up to the next "-"; false at end of file.
    bool find_option_start();

    // The token from the current position when the source holds all of it
    // and a blank or line end follows it (as after most options): its bytes,
    // without that separator. Empty otherwise: the token is then read as it
    // comes. Only right after find_option_start.
    std::span<const std::uint8_t> buffered_token() const {
        const std::span<const std::uint8_t> bytes = source_.buffered();
        const std::size_t end = token_end(bytes);
        return end < bytes.size() && is_white_space(bytes[end]) ? bytes.first(end) : bytes.first(0);
    }
    // Consumes a buffered token and the separator behind it, as skip_token would.
    void skip_buffered_token(std::span<const std::uint8_t> token) { source_.skip(token.size() + 1); }

    // Raw access for -D, which takes the rest of its line as it stands; a
    // pending end-of-token reads as a zero byte.
    int read_raw_byte() {
        if (end_of_token_pending_) {
            end_of_token_pending_ = false;
            return 0;
        }
        return source_.get();
    }
    void leave_end_of_token_pending() { end_of_token_pending_ = true; }
    // Consumes raw bytes as read_raw_byte would, up to and including the
    // first carriage return, line feed or zero byte; returns that byte (or
    // kEndOfFile) and sets skipped to the count of bytes before it.
    int skip_raw_line(std::size_t& skipped);

private:
    // Where the token at the start of bytes ends (the position of the byte
    // that ends it), or bytes.size() if that is not within the first
    // kLongestBufferedToken + 1 bytes. Sixteen bytes at a time where SSE2 is
    // there: a blank, line end, ";" or control character is a candidate,
    // which the byte test then confirms.
    static std::size_t token_end(std::span<const std::uint8_t> bytes) {
        std::size_t i = 0;
#if defined(__SSE2__)
        if (bytes.size() >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(' ')), chunk);
            const __m128i semicolon = _mm_cmpeq_epi8(chunk, _mm_set1_epi8(';'));
            const auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, semicolon)));
            if (candidates == 0)
                return bytes.size();
            i = static_cast<std::size_t>(std::countr_zero(candidates));
        }
#endif
        for (const std::size_t most = std::min(bytes.size(), kLongestBufferedToken + 1); i < most; ++i)
            if (ends_token(bytes[i]))
                return i;
        return bytes.size();
    }

    void skip_rest_of_token();
    int read_separator_or_comment(int c);
    int skip_comment();
    int check_end(int c);

    ByteSource& source_;
    // Kept here rather than pushed back onto the source: the hot path then
    // never leaves the source's buffer.
    bool end_of_token_pending_ = false;
};

}  // namespace optswap
