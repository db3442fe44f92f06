// Small source files for end-to-end runs and what the program makes of them.
#pragma once

#include "support/config_bytes.hpp"

#include <string>
#include <string_view>

namespace optswap::testing {

inline constexpr std::string_view kOptionText = "-ml -wamp+\r\n";
// Longer than the binary header, so the header test cannot see all of it.
inline constexpr std::string_view kLongOptionText =
    "; settings for the release build\r\n-ml -wamp+\r\n";
static_assert(kLongOptionText.size() > kHeaderBytes);
inline constexpr std::string_view kBinaryAsText = "-ml\r\n-wamp+\r\n";

// The binary file of both option texts: item 8 (-ml) 4, item 101 (-wamp+) 1.
inline std::string option_text_as_binary() {
    return written_file_with({number_change(8, 4), number_change(101, 1)});
}

inline std::string binary_source() {
    return binary_file(number_record(8, 4) + number_record(101, 1));
}

// Ends inside the second record, after the first line has been converted.
inline std::string cut_binary_source() {
    return binary_source().substr(0, kHeaderBytes + kRecordHeadBytes + 2 + 3);
}

}  // namespace optswap::testing
