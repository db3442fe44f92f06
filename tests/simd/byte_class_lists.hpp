// The bytes of each class of option text, listed by hand, so that the byte
// class table and every kernel are checked against a statement of their own.
#pragma once

#include <cstdint>
#include <string_view>

namespace optswap::testing {

using namespace std::string_view_literals;

inline constexpr std::string_view kOptionStarts = "-";
inline constexpr std::string_view kComments = ";";
inline constexpr std::string_view kWhiteSpaceBytes = "\t\n\v\f\r "sv;
inline constexpr std::string_view kTokenEnds = "\0\t\n\v\f\r ;"sv;
inline constexpr std::string_view kLineEnds = "\r\n"sv;
inline constexpr std::string_view kRawTextEnds = "\0\r\n"sv;
inline constexpr std::string_view kControlBytes =
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F"sv;

inline bool listed(std::string_view list, std::uint8_t byte) {
    return list.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace optswap::testing
