// The source of a run: opened for reading by its name, and what the run
// needs to know of it.
#pragma once

#include "program/result.hpp"

#include <cstdint>
#include <sys/stat.h>

namespace optswap {

class SourceFile {
public:
    SourceFile() = default;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    // Opens name for reading, its bytes as they are on the disk.
    Result open(const char* name);
    void close();

    int fd() const { return fd_; }
    const struct stat& status() const { return status_; }
    bool is_regular_file() const { return S_ISREG(status_.st_mode); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(status_.st_size); }

    // Reading a pipe, FIFO, socket or terminal may wait for input that
    // never comes; the header of a file on disk is there at once.
    bool reading_may_wait() const {
#if defined(S_ISSOCK)
        if (S_ISSOCK(status_.st_mode))
            return true;
#endif
        return S_ISFIFO(status_.st_mode) || S_ISCHR(status_.st_mode);
    }

private:
    int fd_ = -1;
    struct stat status_ {};
};

}  // namespace optswap
