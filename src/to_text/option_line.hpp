// The lines of an option file as written: "-", the option's text and the
// line end; and a fixed-capacity text for a line, built without allocating.
#pragma once

#include "config/file_format.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace optswap {

// Every line written ends with CR LF, whatever the platform.
inline constexpr std::string_view kLineEnd = "\r\n";

namespace detail {

template <class Byte>
constexpr Byte* put_text(Byte* out, std::string_view text) {
    if (std::is_constant_evaluated()) {
        for (const char c : text)
            *out++ = static_cast<Byte>(c);
        return out;
    }
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace detail

// Puts the option line of text, given in parts: "-", the parts one after
// the other, and the line end. Returns where the line ends.
template <class Byte>
constexpr Byte* put_option_line(Byte* out, std::initializer_list<std::string_view> text) {
    *out++ = static_cast<Byte>('-');
    for (const std::string_view part : text)
        out = detail::put_text(out, part);
    return detail::put_text(out, kLineEnd);
}

// The bytes put_option_line puts for text.
constexpr std::size_t option_line_size(std::initializer_list<std::string_view> text) {
    std::size_t size = 1 + kLineEnd.size();
    for (const std::string_view part : text)
        size += part.size();
    return size;
}

// The text of an option line, between its "-" and its line end.
class OptionLine {
public:
    // The longest text is a -D block built from a full data area of ";":
    // "D", four bytes ("\r\n-D") per character, then a line end.
    static constexpr std::size_t kCapacity = 1 + 4 * kDataAreaSize + kLineEnd.size();

    void push(char c) {
        assert(size_ < kCapacity);
        chars_[size_++] = c;
    }
    void append(std::string_view text) {
        assert(text.size() <= kCapacity - size_);
        for (char c : text)
            chars_[size_++] = c;
    }
    void clear() { size_ = 0; }
    std::string_view view() const { return {chars_.data(), size_}; }

private:
    std::array<char, kCapacity> chars_;
    std::size_t size_ = 0;
};

}  // namespace optswap
