// The words of a failure on Windows: the system's own text for an error
// that its errno value would misname, the C library's otherwise.
#include "program/failure_text.hpp"

#include "program/windows/wide_text.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <windows.h>

namespace optswap {

namespace {

// A file that another program holds open without sharing it would read
// "Permission denied".
constexpr DWORD kErrorsToldBySystem[] = {ERROR_SHARING_VIOLATION};

bool is_told_by_system(std::uint32_t error) {
    return std::find(std::begin(kErrorsToldBySystem), std::end(kErrorsToldBySystem), error) !=
           std::end(kErrorsToldBySystem);
}

// The text without the line end the system puts after it, and without its
// final period, as the C library's texts are written.
std::wstring_view as_phrase(std::wstring_view text) {
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.remove_suffix(1);
    if (text.ends_with(L'.'))
        text.remove_suffix(1);
    return text;
}

// The system's text for error in the user's language; nothing where it has
// none.
std::optional<std::string> system_text_of(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0)
        return std::nullopt;
    std::optional<std::string> phrase = utf8_from_wide(as_phrase(std::wstring_view(text, length)));
    LocalFree(text);
    if (phrase && phrase->empty())
        return std::nullopt;
    return phrase;
}

}  // namespace

std::string failure_text(const Result& failure) {
    if (is_told_by_system(failure.system_error()))
        if (std::optional<std::string> text = system_text_of(failure.system_error()))
            return *text;
    return std::strerror(failure.error());
}

}  // namespace optswap
