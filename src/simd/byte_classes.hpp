// What each byte of option text is to the readers and the kernels: one
// table of classes, which the portable loops read and the vector kernels
// encode in their comparisons (the tests hold each kernel to the table).
#pragma once

#include <array>
#include <cstdint>

namespace optswap {

enum ByteClass : std::uint8_t {
    kOptionStart = 1 << 0,  // "-"
    kComment = 1 << 1,      // ";", which runs to the line end
    kWhiteSpace = 1 << 2,   // blank, and tab to carriage return (the C library's isspace)
    kTokenEnd = 1 << 3,     // white space, a comment or a zero byte
    kLineEnd = 1 << 4,      // carriage return, line feed
    kRawTextEnd = 1 << 5,   // a line end or a zero byte: what ends the text of -D
    kControl = 1 << 6,      // below a blank, and 0x7F: the C library's iscntrl
};

namespace detail {

constexpr std::array<std::uint8_t, 256> byte_classes() {
    std::array<std::uint8_t, 256> classes{};
    classes['-'] |= kOptionStart;
    classes[';'] |= kComment | kTokenEnd;
    for (const char white : {' ', '\t', '\n', '\v', '\f', '\r'})
        classes[static_cast<unsigned char>(white)] |= kWhiteSpace | kTokenEnd;
    for (const char line_end : {'\r', '\n'})
        classes[static_cast<unsigned char>(line_end)] |= kLineEnd | kRawTextEnd;
    classes[0] |= kTokenEnd | kRawTextEnd;
    for (unsigned control = 0; control < 0x20; ++control)
        classes[control] |= kControl;
    classes[0x7F] |= kControl;
    return classes;
}

}  // namespace detail

inline constexpr std::array<std::uint8_t, 256> kByteClasses = detail::byte_classes();

constexpr bool has_class(std::uint8_t byte, std::uint8_t classes) { return (kByteClasses[byte] & classes) != 0; }

constexpr bool starts_option_or_comment(std::uint8_t byte) { return has_class(byte, kOptionStart | kComment); }
constexpr bool is_white_space(std::uint8_t byte) { return has_class(byte, kWhiteSpace); }
constexpr bool ends_token(std::uint8_t byte) { return has_class(byte, kTokenEnd); }
constexpr bool is_line_end(std::uint8_t byte) { return has_class(byte, kLineEnd); }
constexpr bool ends_raw_text(std::uint8_t byte) { return has_class(byte, kRawTextEnd); }
constexpr bool is_control(std::uint8_t byte) { return has_class(byte, kControl); }

namespace detail {

// The highest byte of the classes given that is of none of the classes but.
constexpr unsigned highest_byte_of(std::uint8_t classes, std::uint8_t but = 0) {
    unsigned highest = 0;
    for (unsigned byte = 0; byte < 256; ++byte)
        if (has_class(static_cast<std::uint8_t>(byte), classes) && !has_class(static_cast<std::uint8_t>(byte), but))
            highest = byte;
    return highest;
}

inline constexpr unsigned kHighestSeparator = highest_byte_of(kTokenEnd, kComment);
inline constexpr unsigned kCommentSign = highest_byte_of(kComment);

constexpr bool only_the_comment_sign_above_separators() {
    for (unsigned byte = kHighestSeparator + 1; byte < 256; ++byte)
        if (has_class(static_cast<std::uint8_t>(byte), kTokenEnd) != (byte == kCommentSign))
            return false;
    return true;
}
static_assert(only_the_comment_sign_above_separators());

}  // namespace detail

// For what a reader gets from a file: a byte, or -1 (or any other value
// outside a byte) where the file has ended.
constexpr bool is_byte(int c) { return static_cast<unsigned>(c) <= 0xFF; }
constexpr bool is_white_space(int c) { return is_byte(c) && is_white_space(static_cast<std::uint8_t>(c)); }
// Above the highest byte that separates tokens, only the comment sign ends
// one: two comparisons tell most bytes of a token, without a load.
constexpr bool is_above_separators(int c) { return c > static_cast<int>(detail::kHighestSeparator); }
constexpr bool is_comment_sign(int c) { return c == static_cast<int>(detail::kCommentSign); }

}  // namespace optswap
