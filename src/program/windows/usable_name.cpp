// Names that can never be written, on Windows.
#include "program/usable_name.hpp"

#include "program/windows/wide_text.hpp"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <windows.h>

namespace optswap {

namespace {

bool ends_with_separator(std::wstring_view name) {
    return !name.empty() && (name.back() == L'\\' || name.back() == L'/');
}

}  // namespace

Result check_usable_name(const char* name) {
    const std::optional<std::wstring> wide_name = wide_from_utf8(name);
    if (!wide_name)
        return Result::failed(EILSEQ);
    if (wide_name->empty())
        return Result::failed(ENOENT);
    const DWORD attributes = GetFileAttributesW(wide_name->c_str());
    // An existing file passes whatever its other attributes are, read-only included.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Result::failed(EISDIR) : Result::done();
    // Only a missing folder on the way fails here; a missing last part, or any other error, goes
    // on to the check below.
    if (GetLastError() == ERROR_PATH_NOT_FOUND)
        return Result::failed(ENOENT);
    // Nothing was found under the name, so a separator at its end can only mean a folder: "new\"
    // gives EISDIR, "new" passes.
    return ends_with_separator(*wide_name) ? Result::failed(EISDIR) : Result::done();
}

}  // namespace optswap
