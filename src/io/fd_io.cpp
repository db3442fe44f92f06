#include "io/fd_io.hpp"

#include <cerrno>
#include <unistd.h>

namespace optswap {

std::ptrdiff_t read_at(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t count = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

std::ptrdiff_t FdReader::read_some(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool FdWriter::write_all(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd_, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace optswap
