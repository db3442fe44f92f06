// Opening the source on a POSIX system.
#include "program/source_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace optswap {

SourceFile::~SourceFile() { close(); }

void SourceFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    // With -1 here, the destructor's call after an explicit close() does nothing, rather than
    // closing a descriptor number that has since been reused.
    fd_ = -1;
}

Result SourceFile::open(const char* name) {
    fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return Result::failed_with_errno();
    fstat(fd_, &status_);
    return Result::done();
}

Result SourceFile::open_standard_input() {
    fd_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0)
        return Result::failed_with_errno();
    fstat(fd_, &status_);
    // The duplicate shares standard input's file position, and seeking by 0 reads it without
    // moving it: after 512 bytes already read, start_ is 512. A pipe or terminal leaves start_
    // untouched.
    if (S_ISREG(status_.st_mode))
        if (const off_t position = lseek(fd_, 0, SEEK_CUR); position > 0)
            start_ = static_cast<std::uint64_t>(position);
    return Result::done();
}

}  // namespace optswap
