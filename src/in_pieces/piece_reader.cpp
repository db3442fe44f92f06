#include "in_pieces/piece_reader.hpp"

#include "io/fd_io.hpp"
#include "simd/line_ends.hpp"

#include <algorithm>

namespace optswap {

namespace {

// Line ends are near in an option file: a search for one starts with a
// small read rather than pulling in the next piece, and doubles each read
// after that, so a line of any length costs few reads.
constexpr std::size_t kFirstSearchSize = 512;
constexpr std::size_t kLargestSearchSize = 64 * 1024;

std::size_t next_search_size(std::size_t size) {
    return size == 0 ? kFirstSearchSize : std::min(2 * size, kLargestSearchSize);
}

}  // namespace

std::optional<std::uint64_t> offset_after_line_end(int fd, std::uint64_t from, std::uint64_t before,
                                                   std::span<std::uint8_t> scratch) {
    std::size_t search_size = 0;
    while (from < before) {
        search_size = std::min(next_search_size(search_size), scratch.size());
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(search_size, before - from));
        const std::ptrdiff_t count = read_at(fd, scratch.data(), size, from);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return from;
        const std::uint8_t* first = scratch.data();
        const std::uint8_t* line_end = find_line_end(first, first + count);
        if (line_end != first + count)
            return from + static_cast<std::uint64_t>(line_end - first) + 1;
        from += static_cast<std::uint64_t>(count);
    }
    return std::nullopt;
}

std::ptrdiff_t PieceReader::fail() {
    failed_ = true;
    finished_ = true;
    return on_failure_ == OnFailure::report_error ? -1 : 0;
}

std::ptrdiff_t PieceReader::read_some(std::uint8_t* buffer, std::size_t size) {
    if (finished_)
        return 0;
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed))
        return fail();
    // Reads end at the boundary, so each one lies wholly before it or after.
    const bool past_boundary = offset_ >= boundary_;
    if (past_boundary)
        size = std::min(size, search_size_ = next_search_size(search_size_));
    else
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, boundary_ - offset_));
    std::ptrdiff_t count = read_at(fd_, buffer, size, offset_);
    if (count < 0)
        return fail();
    if (count == 0) {
        finished_ = true;
        return 0;
    }
    if (past_boundary) {
        const std::uint8_t* line_end = find_line_end(buffer, buffer + count);
        if (line_end != buffer + count) {
            count = line_end - buffer + 1;
            finished_ = true;
        }
    }
    offset_ += static_cast<std::uint64_t>(count);
    return count;
}

}  // namespace optswap
