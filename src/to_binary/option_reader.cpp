#include "to_binary/option_reader.hpp"

#include "driver/checked_io.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace optswap {

namespace {

constexpr bool is_line_end(int c) { return c == '\r' || c == '\n'; }

// The first carriage return or line feed in [first, last), or last. Comments
// are much of a typical option file, so they are searched eight bytes at a
// time: a byte equal to the one looked for becomes zero after the exclusive
// or, and (v - 0x01..01) & ~v & 0x80..80 marks the lowest zero byte exactly.
const std::uint8_t* find_line_end(const std::uint8_t* first, const std::uint8_t* last) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHighBits = 0x8080808080808080;
        constexpr auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
        for (; last - first >= 8; first += 8) {
            std::uint64_t word;
            std::memcpy(&word, first, sizeof word);
            const std::uint64_t found =
                zero_bytes(word ^ (kOnes * '\r')) | zero_bytes(word ^ (kOnes * '\n'));
            if (found != 0)
                return first + std::countr_zero(found) / 8;
        }
    }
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
