// The lexical layer of an option file: characters one at a time, with white
// space, comments, zero bytes and the end of the file all read as the
// end-of-token value 0.
#pragma once

#include "io/byte_source.hpp"
#include "simd/byte_classes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

inline constexpr int kEndOfToken = 0;
inline constexpr char kReadErrorMessage[] = "Error reading source file\n";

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
        if (is_above_separators(c) && !is_comment_sign(c)) [[likely]]  // neither a separator, a comment nor the end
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
    // As find_option_start, handing the text outside options and comments
    // to outside.pass_over(first, last, offset of first), and calling
    // outside.end_word() before each option, comment and the end of the file.
    template <class Outside>
    bool find_option_start(Outside& outside);

    // The offset in the source of the next byte.
    std::uint64_t position() const { return source_.position(); }

    // The bytes the source holds from the current position on, for a
    // caller that reads options in bulk; only outside options, where no
    // end-of-token is pending.
    std::span<const std::uint8_t> buffered() const { return source_.buffered(); }
    // Consumes count of those bytes.
    void skip_buffered(std::size_t count) { source_.skip(count); }

    // For -D, which takes the rest of its line as it stands: consumes raw
    // bytes up to and including the first carriage return, line feed or zero
    // byte (or to the end of the file), copying the first into.size() of
    // those before it to into; returns how many there were. An end-of-token
    // stays pending unless a zero byte ended the line (the token behind it is
    // then the scan's to discard).
    std::size_t read_raw_line(std::span<std::uint8_t> into);

private:
    struct NothingOutside {
        void pass_over(const std::uint8_t*, const std::uint8_t*, std::uint64_t) {}
        void end_word() {}
    };

    // Consumes bytes up to and including the first that find(first, last)
    // locates, copying the first into.size() of those before it to into;
    // sets length to how many there were and returns that byte, or kEndOfFile.
    template <class Find>
    int gather(std::span<std::uint8_t> into, std::size_t& length, Find find);
    void skip_rest_of_token();
    int read_separator_or_comment(int c);
    int skip_comment();
    int check_end(int c);

    ByteSource& source_;
    // Kept here rather than pushed back onto the source: the hot path then
    // never leaves the source's buffer.
    bool end_of_token_pending_ = false;
};

// Inlined into each caller, the classic find_option_start among them, so
// that its loop is compiled where it runs.
template <class Outside>
[[gnu::always_inline]] inline bool OptionReader::find_option_start(Outside& outside) {
    end_of_token_pending_ = false;  // a pending end-of-token is text outside options
    for (;;) {
        // Bulk-skip everything that can neither start an option nor a comment.
        int c = source_.skip_to([&](const std::uint8_t* first, const std::uint8_t* last) {
            const std::uint8_t* const stop = std::find_if(first, last, starts_option_or_comment);
            outside.pass_over(first, stop, source_.offset_of(first));
            return stop;
        });
        outside.end_word();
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
