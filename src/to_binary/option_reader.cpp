#include "to_binary/option_reader.hpp"

#include "io/conversion_abort.hpp"
#include "simd/line_ends.hpp"

#include <algorithm>

namespace optswap {

// The end of the file reads as end-of-token; a read error aborts.
int OptionReader::check_end(int c) {
    if (c != kEndOfFile)
        return c;
    if (source_.error())
        abort_conversion(kReadErrorMessage);
    return kEndOfToken;
}

// The line end (or end of file) that closes a comment stands for it.
int OptionReader::skip_comment() { return source_.skip_to(find_line_end<>); }

int OptionReader::read_separator_or_comment(int c) {
    if (c == ';')
        c = skip_comment();
    c = check_end(c);
    return is_white_space(c) ? kEndOfToken : c;
}

void OptionReader::skip_rest_of_token() {
    read_separator_or_comment(source_.skip_while([](std::uint8_t byte) { return !ends_token(byte); }));
}

template <class Find>
int OptionReader::gather(std::span<std::uint8_t> into, std::size_t& length, Find find) {
    length = 0;
    return source_.skip_to([&](const std::uint8_t* first, const std::uint8_t* last) {
        const std::uint8_t* stop = find(first, last);
        const auto run = static_cast<std::size_t>(stop - first);
        if (length < into.size())
            std::copy_n(first, std::min(run, into.size() - length), into.data() + length);
        length += run;
        return stop;
    });
}

std::size_t OptionReader::read_token(std::span<std::uint8_t> into) {
    if (end_of_token_pending_)
        return 0;
    std::size_t length = 0;
    const int end = gather(into, length, [](const std::uint8_t* first, const std::uint8_t* last) {
        return std::find_if(first, last, ends_token);
    });
    read_separator_or_comment(end);  // takes a comment along, stops at a read error
    end_of_token_pending_ = true;
    return length;
}

std::size_t OptionReader::read_raw_line(std::span<std::uint8_t> into) {
    if (end_of_token_pending_) {  // reads as a zero byte
        end_of_token_pending_ = false;
        return 0;
    }
    std::size_t length = 0;
    end_of_token_pending_ = gather(into, length, find_line_end<true>) != 0;
    return length;
}

bool OptionReader::find_option_start() {
    NothingOutside nothing;
    return find_option_start(nothing);
}

}  // namespace optswap
