#include "to_binary/option_reader.hpp"

#include "driver/checked_io.hpp"

namespace optswap {

namespace {

constexpr bool is_line_end(int c) { return c == '\r' || c == '\n'; }

}  // namespace

// The end of the file reads as end-of-token; a read error aborts.
int OptionReader::check_end(int c) {
    if (c != kEndOfFile)
        return c;
    if (source_.error())
        abort_conversion(messages_, "Error reading source file\n");
    return kEndOfToken;
}

int OptionReader::read_option_char() {
    int c = source_.get();
    if (c == ';')  // the line end (or end of file) that closes a comment stands for it
        c = source_.skip_while([](std::uint8_t byte) { return !is_line_end(byte); });
    c = check_end(c);
    return is_white_space(c) ? kEndOfToken : c;
}

int OptionReader::next_option_char() {
    const int c = read_option_char();
    if (c == kEndOfToken)
        leave_end_of_token_pending();
    return c;
}

void OptionReader::skip_token() {
    while (read_option_char() != kEndOfToken) {
    }
}

bool OptionReader::find_option_start() {
    for (;;) {
        // Bulk-skip everything that can neither start an option nor a comment.
        int c = source_.skip_while([](std::uint8_t byte) { return byte != '-' && byte != ';'; });
        if (c == ';')
            c = source_.skip_while([](std::uint8_t byte) { return !is_line_end(byte); });
        if (c == '-')
            return true;
        if (c == kEndOfFile) {
            check_end(c);
            return false;
        }
    }
}

}  // namespace optswap
