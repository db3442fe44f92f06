// Converting names with the system's own converters, which refuse what
// cannot be carried over rather than replacing it.
#include "program/windows/wide_text.hpp"

#include <climits>
#include <windows.h>

namespace optswap {

// Both converters call the system twice with the same flags and length: once without a buffer to
// measure, once to fill a string of that size. Empty text returns early, since the system calls
// fail on a length of zero and it would pass for invalid.
std::optional<std::wstring> wide_from_utf8(std::string_view text) {
    if (text.empty())
        return std::wstring();
    if (text.size() > INT_MAX)
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    // The length is given, so no terminator is counted: the three bytes of "é1" measure 2.
    const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wide_length <= 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wide_length);
    return wide;
}

std::optional<std::string> utf8_from_wide(std::wstring_view text) {
    if (text.empty())
        return std::string();
    // One UTF-16 unit becomes at most three UTF-8 bytes, so the measured length still fits an int.
    if (text.size() > INT_MAX / 3)
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int utf8_length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (utf8_length <= 0)
        return std::nullopt;
    std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), utf8_length, nullptr,
                        nullptr);
    return utf8;
}

}  // namespace optswap
