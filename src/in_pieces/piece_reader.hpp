// Reads one piece of a regular file by reads at an offset, so that several threads
// can each read their own part of the same open file. A piece ends just
// after a line end, where an option file holds no unfinished option.
#pragma once

#include "io/byte_source.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace optswap {

inline constexpr std::uint64_t kNoBoundary = std::numeric_limits<std::uint64_t>::max();

// Where a piece that starts looking at offset from begins: just after the
// first carriage return or line feed at or after from, or at the end of the
// file. Nothing on a read error, or if no line end comes before offset
// before: a piece that would begin behind its boundary holds nothing, and
// looking no further keeps a file of one long line from being searched
// once for every piece. Reads into scratch.
std::optional<std::uint64_t> offset_after_line_end(int fd, std::uint64_t from, std::uint64_t before,
                                                   std::span<std::uint8_t> scratch);

class PieceReader final : public ByteReader {
public:
    // How a read error or a stop request reaches the reader's user.
    enum class OnFailure : std::uint8_t {
        report_error,  // read_some returns -1
        end_quietly,   // read_some reports the end of the file; failed() tells
    };

    // Delivers the file from begin up to and including the first carriage
    // return or line feed at or after boundary, or to the end of the file.
    // begin follows a line end (or is 0), so past the boundary it delivers
    // nothing. With a stop flag, a set flag ends the piece as a failure.
    PieceReader(int fd, std::uint64_t begin, std::uint64_t boundary, OnFailure on_failure,
                    const std::atomic<bool>* stop = nullptr)
        : fd_(fd), offset_(begin), boundary_(boundary), on_failure_(on_failure), stop_(stop),
          finished_(begin > boundary) {}

    std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) override;

    // The offset just past the last byte delivered.
    std::uint64_t offset() const { return offset_; }
    bool failed() const { return failed_; }

private:
    std::ptrdiff_t fail();

    int fd_;
    std::uint64_t offset_;
    std::uint64_t boundary_;
    OnFailure on_failure_;
    const std::atomic<bool>* stop_;
    std::size_t search_size_ = 0;  // the last read past the boundary
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace optswap
