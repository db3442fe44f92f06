// Scratch files made in a test's own directory, through calls that fail as
// those of some file systems do.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace optswap::testing {

// TMPDIR names directory while this lives.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& directory) {
        if (const char* old = std::getenv("TMPDIR"))
            old_ = old;
        setenv("TMPDIR", directory.c_str(), 1);
    }
    ~ScratchDirectory() {
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::optional<std::string> old_;
};

// The names the calls below were asked to remove, in order.
inline std::vector<std::string> removals_asked;

inline int no_unnamed_files(int) {
    errno = EOPNOTSUPP;
    return -1;
}

inline int removal_done(int directory, const char* name, int flags) {
    removals_asked.emplace_back(name);
    return unlinkat(directory, name, flags);
}

inline int removal_refused(int, const char* name, int) {
    removals_asked.emplace_back(name);
    errno = EIO;
    return -1;
}

// Refused the first time, while the file is open, as by a file system that
// removes no open file.
inline int removal_refused_while_open(int directory, const char* name, int flags) {
    if (removals_asked.empty()) {
        removals_asked.emplace_back(name);
        errno = EBUSY;
        return -1;
    }
    return removal_done(directory, name, flags);
}

// How many descriptors the process has open: the same before and after a
// call that leaks none.
inline int open_descriptors() {
    int open = 0;
    for (int fd = 0; fd < 1024; ++fd)
        open += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open;
}

}  // namespace optswap::testing
