// Names that can never be written, on a POSIX system.
#include "program/usable_name.hpp"

#include "program/destination_name.hpp"

#include <cerrno>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace optswap {

Result check_usable_name(const char* name) {
    const std::string_view text(name);
    if (text.empty())
        return Result::failed(ENOENT);
    if (const std::optional<int> fd = inherited_descriptor(text))
        return check_writable_descriptor(*fd);
    struct stat status;
    if (stat(name, &status) == 0)
        return S_ISDIR(status.st_mode) ? Result::failed(EISDIR) : Result::done();
    if (errno != ENOENT)
        return Result::failed_with_errno();
    // A new file may be made under the name, but never one ending in "/",
    // nor one in a directory that is not there.
    if (text.ends_with('/'))
        return Result::failed(EISDIR);
    return Result::of_call(stat(directory_of(name).c_str(), &status));
}

}  // namespace optswap
