#include "io/fd_io.hpp"

#include <algorithm>
#include <cerrno>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace optswap {

#if defined(_WIN32)
// Windows has no pread: each read names its own offset, so the threads that
// share the descriptor need no common position.
std::ptrdiff_t read_at(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD count = 0;
    if (ReadFile(file, buffer, wanted, &count, &at))
        return count;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

bool write_all_at(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
        DWORD count = 0;
        if (!WriteFile(file, data, wanted, &count, &at) || count == 0)
            return false;
        data += count;
        size -= count;
        offset += count;
    }
    return true;
}
#else
std::ptrdiff_t read_at(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t count = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool write_all_at(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t count = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}
#endif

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
