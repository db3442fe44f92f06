// What the bytes of a source read as an option file are as text: which
// bytes are no text, which sources hold none at all, and which are no option
// file at all.
#pragma once

#include "findings/finding.hpp"
#include "simd/byte_classes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace optswap {

// A UTF-8 byte-order mark, which editors may put at the start of any text:
// to the option reader it is text outside options, and it is no finding.
inline constexpr std::array<std::uint8_t, 3> kUtf8ByteOrderMark = {0xEF, 0xBB, 0xBF};

// The mark that old DOS editors write as the last byte of a text file.
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;

// A control byte that the option reader does not take as white space: all
// but tab, line feed, vertical tab, form feed and carriage return, which it
// reads as blanks.
constexpr bool is_not_text(std::uint8_t byte) { return is_control(byte) && !is_white_space(byte); }

// How many first bytes of a source tell whether it is an option file at all.
inline constexpr std::size_t kJudgedStart = 512;
// More control bytes that are no text among them make binary data.
inline constexpr std::size_t kMostControlBytesOfText = 32;

// Given the first kJudgedStart bytes of a source (fewer only for a shorter
// one), the warning that it is no option file at all, or nothing:
//   - utf16_text: it starts with the byte-order mark FF FE or FE FF, or it
//     has at least 2 bytes and, of those given, every byte at an odd offset
//     is zero and none at an even one, or the other way round;
//   - binary_data: a zero byte among them, or more than
//     kMostControlBytesOfText of them are control bytes that are no text.
std::optional<Finding> no_option_file(std::span<const std::uint8_t> first_bytes);

// Whether a source with these first bytes holds no text at all: it is empty,
// or holds only a UTF-8 byte-order mark.
bool holds_no_text(std::span<const std::uint8_t> first_bytes);

}  // namespace optswap
