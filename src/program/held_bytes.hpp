// Bytes kept for later: in memory while they are few, beyond that in a
// scratch file in TMPDIR, so that the memory a run uses does not grow with
// them.
#pragma once

#include "io/byte_sink.hpp"
#include "program/result.hpp"
#include "program/temporary_file.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace optswap {

class HeldBytes {
public:
    static constexpr std::size_t kMostInMemory = 64 * 1024;

    // The scratch file is made through calls.
    explicit HeldBytes(ScratchCalls calls = {}) : calls_(calls) {}
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;
    ~HeldBytes() { clear(); }

    // Adds size bytes at the end; fails where no scratch file can be made
    // or it cannot take them.
    Result append(const std::uint8_t* data, std::size_t size);
    // Adds, in the same way, the first size bytes of the file fd.
    Result append_start_of(int fd, std::uint64_t size);

    std::uint64_t size() const { return size_; }

    // Writes them all over the start of the file fd, whose file position
    // it moves.
    Result write_over(int fd) const;
    // Writes them all to writer, in their order.
    Result write_to(ByteWriter& writer) const;

    // Forgets them, and the scratch file with them.
    void clear();

private:
    // Moves what is in memory to a scratch file once more bytes would not
    // fit there.
    Result make_room_for(std::uint64_t more);

    ScratchCalls calls_;
    std::string memory_;
    int file_ = -1;  // the scratch file, once they are there
    std::uint64_t size_ = 0;
};

}  // namespace optswap
