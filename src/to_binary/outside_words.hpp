// The words of an option file that stand outside options: what the readers
// pass over between options that is neither blank, a line end nor a comment
// ("ml" where "-ml" was meant). A word is a run of bytes above the
// separators but DEL; it may reach across the bytes the readers take in turn, so
// each is told as a finding once it has ended, at the offset of its first byte.
#pragma once

#include "findings/finding.hpp"
#include "findings/source_text.hpp"
#include "simd/byte_classes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace optswap {

class OutsideWords {
public:
    explicit OutsideWords(FindingSink& findings) : findings_(findings) {}

    // Bytes outside options, from first (at offset in the source) to last.
    void pass_over(const std::uint8_t* first, const std::uint8_t* last, std::uint64_t offset) {
        for (const std::uint8_t* byte = first; byte != last; ++byte) {
            if (is_word_byte(*byte)) [[unlikely]]
                add_to_word(*byte, offset + static_cast<std::uint64_t>(byte - first));
            else
                end_word();
        }
    }
    // An option, a comment or the end of the file comes next.
    void end_word() {
        if (in_word_) [[unlikely]]
            tell_word();
    }

private:
    [[gnu::cold, gnu::noinline]] void add_to_word(std::uint8_t byte, std::uint64_t offset) {
        if (!in_word_) {
            in_word_ = true;
            start_ = offset;
            word_.clear();
        }
        if (word_.size() < kLongestQuoted)
            word_.push_back(static_cast<char>(byte));
    }
    [[gnu::cold, gnu::noinline]] void tell_word() {
        in_word_ = false;
        // A UTF-8 byte-order mark that starts the file is no word of it.
        if (start_ == 0 && starts_with_byte_order_mark(word_)) {
            word_.erase(0, kUtf8ByteOrderMark.size());
            start_ = kUtf8ByteOrderMark.size();
            if (word_.empty())
                return;
        }
        std::string message = "\"";
        message.append(word_).append("\" is not an option: options start with \"-\"");
        findings_.add(Finding{FindingCode::not_an_option, start_, std::move(message)});
    }

    static bool starts_with_byte_order_mark(const std::string& word) {
        return word.size() >= kUtf8ByteOrderMark.size() &&
               std::equal(kUtf8ByteOrderMark.begin(), kUtf8ByteOrderMark.end(), word.begin(),
                          [](std::uint8_t mark, char byte) { return mark == static_cast<std::uint8_t>(byte); });
    }
    // DEL is a control byte, no text.
    static constexpr bool is_word_byte(std::uint8_t byte) { return is_above_separators(byte) && byte != 0x7F; }
    // A longer word is quoted by its start.
    static constexpr std::size_t kLongestQuoted = 40;

    FindingSink& findings_;
    std::string word_;
    std::uint64_t start_ = 0;
    bool in_word_ = false;
};

}  // namespace optswap
