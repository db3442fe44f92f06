// ByteReader and ByteWriter over POSIX file descriptors.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"

namespace optswap {

// Holds a borrowed descriptor: no destructor here closes it, so whoever opened it keeps it open
// while reads go on and closes it afterwards.
class FdReader final : public ByteReader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) override;

private:
    int fd_;
};

class FdWriter final : public ByteWriter {
public:
    explicit FdWriter(int fd) : fd_(fd) {}
    bool write_all(const std::uint8_t* data, std::size_t size) override;

private:
    // Borrowed too, not closed here.
    int fd_;
};

}  // namespace optswap
