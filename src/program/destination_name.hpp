// The destination's name as the program reads it on POSIX systems: names of
// descriptors the program inherited, and symbolic links followed to the file
// they finally name. Names that can never be written are in usable_name.hpp.
#pragma once

#include "program/result.hpp"

#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>

namespace optswap {

// The descriptor a name stands for when it names one the program inherited:
// /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N, N
// written as the system writes descriptor numbers.
std::optional<int> inherited_descriptor(std::string_view name);

// Failed for an inherited descriptor that cannot be written: ENOENT when it
// is not open, as opening its name says; EBADF when it is open only for
// reading, as writing it says.
Result check_writable_descriptor(int fd);

// A name looked up in a directory the program holds open (or the current
// directory), so that no path longer than the system takes is ever needed.
class NameInDirectory {
public:
    NameInDirectory() = default;
    NameInDirectory(int directory, std::string name) : directory_(directory), name_(std::move(name)) {}
    NameInDirectory(NameInDirectory&& other) noexcept;
    NameInDirectory& operator=(NameInDirectory&& other) noexcept;
    ~NameInDirectory();

    int directory() const { return directory_; }
    const std::string& name() const { return name_; }

private:
    int directory_ = AT_FDCWD;  // closed with this, unless the current directory
    std::string name_;
};

// Follows symbolic links to the file they finally name, which may not exist
// yet, or to the name of an inherited descriptor. Each link's target is read
// in the directory that holds the link.
Result resolve_symbolic_links(const char* name, NameInDirectory& resolved);

// The directory a path names its file in, and the file's name there.
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);

}  // namespace optswap
