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
    // Takes standard input as the source, its bytes as they come. close()
    // leaves standard input itself open: the source reads a descriptor of
    // its own.
    Result open_standard_input();
    void close();

    int fd() const { return fd_; }
    const struct stat& status() const { return status_; }
    bool is_regular_file() const { return read_from_scratch_copy_ || S_ISREG(status_.st_mode); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(status_.st_size); }
    // The offset of the source's first byte in its file: 0 for a file opened
    // by name; for standard input on a regular file, its file position when
    // it was taken (a script may have read a part of it already).
    std::uint64_t start() const { return start_; }

    // What copying the source to a scratch file came to.
    struct ScratchCopy {
        Result result;
        bool reading_failed;  // the source could not be read; else the scratch file failed
    };

    // Reads the rest of the source into a file of the run's own that is gone
    // with the process, which is read in its place from then on, at
    // offsets (read_at): fd() is the scratch file's, start() 0 and
    // is_regular_file() true. status() stays that of the file opened, whose descriptor is
    // closed, so that a destination is still compared with it. A source that
    // cannot be read twice (pipe, FIFO, terminal) can then be read again from
    // its start, without memory that grows with it.
    ScratchCopy copy_to_scratch_file();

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
    std::uint64_t start_ = 0;
    bool read_from_scratch_copy_ = false;
};

}  // namespace optswap
