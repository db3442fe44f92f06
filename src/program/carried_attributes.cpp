// Carrying a replaced file's ACL and extended attributes over to the new one.
#include "program/carried_attributes.hpp"

#if OPTSWAP_HAVE_FGETXATTR
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/xattr.h>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace optswap {

#if OPTSWAP_HAVE_FGETXATTR

namespace {

using Attributes = std::vector<CarriedAttributes::Attribute>;

bool is_acl(std::string_view name) { return name == XATTR_NAME_POSIX_ACL_ACCESS; }

bool is_carried(std::string_view name) {
    if (is_acl(name) || name.starts_with(XATTR_USER_PREFIX))
        return true;
    return name.starts_with(XATTR_SECURITY_PREFIX) && name != XATTR_NAME_IMA && name != XATTR_NAME_EVM;
}

// Opened only to read its attributes, which the access mode does not
// restrict: for reading where the user may, else for writing, as the user
// may write the file that is replaced. A FIFO swapped in meanwhile does not
// keep the open waiting.
int open_to_read_attributes(int directory, const char* name) {
    constexpr int kFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int fd = openat(directory, name, O_RDONLY | kFlags);
    return fd >= 0 || errno != EACCES ? fd : openat(directory, name, O_WRONLY | kFlags);
}

// Fills buffer through a call that says the size it needs when given none,
// asked again should what it reads grow in between. What the call returns.
template <typename Call>
ssize_t fill(std::string& buffer, Call call) {
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size <= 0)
            return size;
        buffer.resize(static_cast<std::size_t>(size));
        const ssize_t filled = call(buffer.data(), buffer.size());
        if (filled >= 0) {
            buffer.resize(static_cast<std::size_t>(filled));
            return filled;
        }
        if (errno != ERANGE)
            return -1;
    }
}

// One that is gone since it was listed has no value to carry.
Result read_value(int fd, const char* name, Attributes& attributes) {
    std::string value;
    if (fill(value, [&](char* buffer, std::size_t size) { return fgetxattr(fd, name, buffer, size); }) < 0)
        return errno == ENODATA ? Result::done() : Result::failed_with_errno();
    attributes.push_back({name, std::move(value)});
    return Result::done();
}

// A file system that takes no extended attributes gives a file none.
Result read_carried(int fd, Attributes& attributes) {
    std::string names;
    if (fill(names, [&](char* buffer, std::size_t size) { return flistxattr(fd, buffer, size); }) < 0)
        return errno == ENOTSUP ? Result::done() : Result::failed_with_errno();
    // Each name ends in a zero byte, as does the string.
    for (const char* name = names.c_str(); name < names.c_str() + names.size(); name += std::strlen(name) + 1)
        if (is_carried(name))
            if (Result read = read_value(fd, name, attributes); !read)
                return read;
    const auto acl = std::find_if(attributes.begin(), attributes.end(),
                                  [](const CarriedAttributes::Attribute& attribute) { return is_acl(attribute.name); });
    if (acl != attributes.end())
        std::iter_swap(acl, attributes.end() - 1);
    return Result::done();
}

bool has_value(int fd, const CarriedAttributes::Attribute& attribute) {
    std::string held(attribute.value.size() + 1, '\0');  // room for one byte more tells a longer value
    const ssize_t size = fgetxattr(fd, attribute.name.c_str(), held.data(), held.size());
    return size >= 0 && std::string_view(held.data(), static_cast<std::size_t>(size)) == attribute.value;
}

// Only where it differs: setting a security.* attribute may need a
// privilege even to give it the value it has.
Result set_where_changed(int fd, const CarriedAttributes::Attribute& attribute) {
    if (has_value(fd, attribute))
        return Result::done();
    return Result::of_call(
        fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0));
}

Result remove_acl(int fd) {
    if (fremovexattr(fd, XATTR_NAME_POSIX_ACL_ACCESS) == 0 || errno == ENODATA || errno == ENOTSUP)
        return Result::done();
    return Result::failed_with_errno();
}

}  // namespace

Result CarriedAttributes::read(int directory, const char* name) {
    const int fd = open_to_read_attributes(directory, name);
    if (fd < 0)
        return Result::failed_with_errno();
    const Result found = read_carried(fd, attributes_);
    close(fd);
    return found;
}

Result CarriedAttributes::give_to(int fd) const {
    if (attributes_.empty() || !is_acl(attributes_.back().name))
        if (Result removed = remove_acl(fd); !removed)
            return removed;
    return restore_on(fd);
}

Result CarriedAttributes::restore_on(int fd) const {
    for (const Attribute& attribute : attributes_)
        if (Result set = set_where_changed(fd, attribute); !set)
            return set;
    return Result::done();
}

#else

// Without the calls nothing is read, and so nothing is carried.
Result CarriedAttributes::read(int, const char*) { return Result::done(); }
Result CarriedAttributes::give_to(int) const { return Result::done(); }
Result CarriedAttributes::restore_on(int) const { return Result::done(); }

#endif

}  // namespace optswap
