// A fixed-capacity line of option text, built without allocating.
#pragma once

#include "config/file_format.hpp"

#include <array>
#include <cassert>
#include <cstddef>
#include <string_view>

namespace optswap {

class OptionLine {
public:
    // The longest line is a -D block built from a full data area of ";":
    // "-D", four bytes ("\r\n-D") per character, then two line ends.
    static constexpr std::size_t kCapacity = 2 + 4 * kDataAreaSize + 4;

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
