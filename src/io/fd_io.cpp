#include "io/fd_io.hpp"

#include <algorithm>
#include <cerrno>
#if defined(_WIN32)
#include <climits>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace optswap {

namespace {

// Writes the size bytes at data through write(from, left, done), which
// makes one write of the left bytes at from, done bytes in, and returns
// what the write call does; one that a signal interrupts is made again.
template <typename Write>
bool write_all_through(Write write, const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const auto count = write(data + done, size - done, done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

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
bool seek_to_start(int fd) { return _lseeki64(fd, 0, SEEK_SET) >= 0; }
#else
std::ptrdiff_t read_at(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    for (;;) {
        const ssize_t count = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool write_all_at(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    return write_all_through(
        [&](const std::uint8_t* from, std::size_t left, std::size_t done) {
            return ::pwrite(fd, from, left, static_cast<off_t>(offset + done));
        },
        data, size);
}

bool seek_to_start(int fd) { return ::lseek(fd, 0, SEEK_SET) >= 0; }
#endif

#if defined(_WIN32)
namespace {

bool is_console(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

}  // namespace

FdReader::FdReader(int fd) : fd_(fd), console_(is_console(fd)) {}

// Each read of a console gives one line typed. Some consoles (wine's) give
// the Ctrl+Z line as it is, where Windows gives the end of input.
std::ptrdiff_t FdReader::read_some(std::uint8_t* buffer, std::size_t size) {
    constexpr std::uint8_t kCtrlZ = 0x1A;
    const int count = ::read(fd_, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    return console_ && count > 0 && buffer[0] == kCtrlZ ? 0 : count;
}
#else
FdReader::FdReader(int fd) : fd_(fd) {}

std::ptrdiff_t FdReader::read_some(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd_, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}
#endif

bool FdWriter::write_all(const std::uint8_t* data, std::size_t size) {
    return write_all_through(
        [this](const std::uint8_t* from, std::size_t left, std::size_t) { return ::write(fd_, from, left); }, data,
        size);
}

}  // namespace optswap
