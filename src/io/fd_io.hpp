// Reading and writing POSIX file descriptors: a ByteReader, a ByteWriter,
// and reads and writes at an offset, which threads can make on one file at
// once.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

#include <cstddef>
#include <cstdint>

namespace optswap {

// Reads up to size bytes at offset without moving the file's position;
// returns the count, 0 at end of file, -1 on error.
std::ptrdiff_t read_at(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset);

// Writes all size bytes at offset, in as many writes as it takes; false if
// one fails, with errno set on POSIX systems.
bool write_all_at(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t offset);

// Moves the file's position to its start; false, with errno set, if it cannot.
bool seek_to_start(int fd);

// On Windows the input of a console ends at a line that begins with
// Ctrl+Z, as the system's own programs read it.
class FdReader final : public ByteReader {
public:
    explicit FdReader(int fd);
    std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) override;

private:
    int fd_;
#if defined(_WIN32)
    bool console_;
#endif
};

class FdWriter final : public ByteWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    bool write_all(const std::uint8_t* data, std::size_t size) override;

private:
    int fd_;
};

}  // namespace optswap
