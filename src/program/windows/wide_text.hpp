// File names between the program's UTF-8 and the UTF-16 of the Windows calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace optswap {

// The UTF-16 form of a UTF-8 name; nothing when text is not valid UTF-8.
std::optional<std::wstring> wide_from_utf8(std::string_view text);

// The UTF-8 form of a UTF-16 name; nothing when it holds an unpaired
// surrogate, which UTF-8 cannot carry.
std::optional<std::string> utf8_from_wide(std::wstring_view text);

}  // namespace optswap
