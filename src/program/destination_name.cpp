// Reading the destination's name: inherited descriptors and symbolic links.
#include "program/destination_name.hpp"

#include "program/held_directory.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace optswap {

namespace {

// A descriptor number as /proc writes it: decimal digits, with no sign and
// no leading zero.
std::optional<int> descriptor_number(std::string_view digits) {
    if (digits.empty() || digits.front() < '0' || digits.front() > '9' ||
        (digits.front() == '0' && digits.size() > 1))
        return std::nullopt;
    int fd = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return fd;
}

// The target of the symbolic link, or nothing when it cannot be read.
std::optional<std::string> link_target(const NameInDirectory& link) {
    char target[PATH_MAX];
    const ssize_t length = readlinkat(link.directory(), link.name().c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target)
        return std::nullopt;
    return std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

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
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"})
        if (name.starts_with(prefix))
            return descriptor_number(name.substr(prefix.size()));
    return std::nullopt;
}

Result check_writable_descriptor(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return Result::failed(ENOENT);
    return (flags & O_ACCMODE) == O_RDONLY ? Result::failed(EBADF) : Result::done();
}

NameInDirectory::NameInDirectory(NameInDirectory&& other) noexcept
    : directory_(std::exchange(other.directory_, AT_FDCWD)), name_(std::move(other.name_)) {}

NameInDirectory& NameInDirectory::operator=(NameInDirectory&& other) noexcept {
    if (this != &other) {
        if (directory_ != AT_FDCWD)
            close(directory_);
        directory_ = std::exchange(other.directory_, AT_FDCWD);
        name_ = std::move(other.name_);
    }
    return *this;
}

NameInDirectory::~NameInDirectory() {
    if (directory_ != AT_FDCWD)
        close(directory_);
}

Result check_trusted_entry(const NameInDirectory& entry, const struct stat& status) {
    if (status.st_uid == geteuid())
        return Result::done();
    struct stat directory;
    if (fstatat(entry.directory(), directory_of(entry.name()).c_str(), &directory, 0) != 0)
        return Result::failed_with_errno();
    constexpr mode_t kSharedByAll = S_ISVTX | S_IWOTH;
    const bool shared = (directory.st_mode & kSharedByAll) == kSharedByAll;
    return !shared || status.st_uid == directory.st_uid ? Result::done() : Result::failed(EACCES);
}

// A dangling link is written through, as opening it would. The links of
// /dev and /proc are not followed past an inherited descriptor's name: they
// would lead to names that cannot be opened again. A relative target is
// looked up from the link's directory, held open, never by joining the two
// texts, which a chain of links would make longer than any path.
Result resolve_symbolic_links(const char* name, NameInDirectory& resolved) {
    constexpr int kMaxLinks = 40;
    resolved = NameInDirectory(AT_FDCWD, name);
    for (int hop = 0; hop < kMaxLinks && !inherited_descriptor(resolved.name()); ++hop) {
        struct stat status;
        if (fstatat(resolved.directory(), resolved.name().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(status.st_mode))
            return Result::done();
        if (Result trusted = check_trusted_entry(resolved, status); !trusted)
            return trusted;
        std::optional<std::string> target = link_target(resolved);
        if (!target)
            return Result::done();
        if (target->front() == '/') {
            resolved = NameInDirectory(AT_FDCWD, std::move(*target));
            continue;
        }
        const int directory = hold_directory(resolved.directory(), directory_of(resolved.name()).c_str());
        if (directory < 0)
            return Result::failed_with_errno();
        resolved = NameInDirectory(directory, std::move(*target));
    }
    return Result::done();  // a loop: the open reports it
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
