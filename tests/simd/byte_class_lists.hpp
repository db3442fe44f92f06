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

inline bool listed(std::string_view list, std::uint8_t byte) {
    return list.find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace optswap::testing
