// The destination's name as the program reads it on POSIX systems: names of
// descriptors the program inherited, and symbolic links followed to the file
// they finally name. Names that can never be written are in usable_name.hpp.
#pragma once

#include "program/result.hpp"

#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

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

// Failed with EACCES for an entry, of the status given, that another user
// may have put in a sticky directory that everyone may write to lead the run
// elsewhere or to take what it writes: one that is neither the user's nor
// the directory owner's. The system applies the same rule only where it is
// set to (fs.protected_symlinks, protected_regular, protected_fifos).
Result check_trusted_entry(const NameInDirectory& entry, const struct stat& status);

// Follows symbolic links to the file they finally name, which may not exist
// yet, or to the name of an inherited descriptor. Each link's target is read
// in the directory that holds the link; a link that is not trusted there
// (check_trusted_entry) is not followed, and the run fails.
Result resolve_symbolic_links(const char* name, NameInDirectory& resolved);

// The directory a path names its file in, and the file's name there.
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);

}  // namespace optswap
