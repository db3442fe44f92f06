// Reading the destination's name: unusable names, inherited descriptors and
// symbolic links.
#include "program/destination_name.hpp"

#include <charconv>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace optswap {

Result check_usable_name(const char* name) {
    const std::string_view text(name);
    if (text.empty())
        return Result::failed(ENOENT);
    struct stat status;
    if (stat(name, &status) != 0) {
        if (errno != ENOENT)
            return Result::failed_with_errno();
        // A new file may be made under the name, but never one ending in "/".
        return text.ends_with('/') ? Result::failed(EISDIR) : Result::done();
    }
    return S_ISDIR(status.st_mode) ? Result::failed(EISDIR) : Result::done();
}

// Writing through an inherited descriptor keeps one file position with
// everything else the program writes there, and needs no permission to open
// the name again.
std::optional<int> inherited_descriptor(std::string_view name) {
    if (name == "/dev/stdin")
        return 0;
    if (name == "/dev/stdout")
        return 1;
    if (name == "/dev/stderr")
        return 2;
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!name.starts_with(prefix))
            continue;
        const std::string_view digits = name.substr(prefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return fd;
    }
    return std::nullopt;
}

// A dangling link is written through, as opening it would. The links of
// /dev and /proc are not followed past an inherited descriptor's name: they
// would lead to names that cannot be opened again.
std::string resolve_symbolic_links(std::string path) {
    constexpr int kMaxLinks = 40;
    for (int hop = 0; hop < kMaxLinks && !inherited_descriptor(path); ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
            return path;
        const std::string link_target(target, static_cast<std::size_t>(length));
        path = link_target.front() == '/' ? link_target : directory_of(path) + "/" + link_target;
    }
    return path;  // a loop: the open reports it
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace optswap
