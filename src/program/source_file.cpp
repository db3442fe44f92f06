// Opening the source on a POSIX system.
#include "program/source_file.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace optswap {

SourceFile::~SourceFile() { close(); }

void SourceFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Result SourceFile::open(const char* name) {
    fd_ = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return Result::failed_with_errno();
    fstat(fd_, &status_);
    return Result::done();
}

}  // namespace optswap
