/*
 * Serves bytes from a window between next_ and end_, which lies either in a reader's buffer or
 * directly in the caller's memory. The header's inline calls come here once that window is too
 * short, and all of them go through refill. It moves unread bytes to the front, reads more behind
 * them and records end or failure.
 */
#include "io/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace optswap {

ByteSource::ByteSource(ByteReader& reader)
    : reader_(&reader), owned_buffer_(new std::uint8_t[kBufferSize]),
      buffer_(owned_buffer_.get()), next_(buffer_), end_(buffer_), origin_(buffer_) {}

ByteSource::ByteSource(ByteReader& reader, std::span<std::uint8_t, kBufferSize> buffer)
    : reader_(&reader), buffer_(buffer.data()), next_(buffer_), end_(buffer_), origin_(buffer_) {}

ByteSource::ByteSource(std::span<const std::uint8_t> memory)
    : next_(memory.data()), end_(memory.data() + memory.size()), origin_(memory.data()) {}

bool ByteSource::refill() {
    if (eof_ || error_)
        return false;
    if (reader_ == nullptr) {  // a memory source ends where its memory does
        eof_ = true;
        return false;
    }
    std::uint8_t* base = buffer_;
    if (next_ != base) {  // keep the unread bytes at the start of the buffer
        const std::size_t unread = static_cast<std::size_t>(end_ - next_);
        // Adding the consumed bytes keeps position() unchanged by the move: with 10 of 30 bytes
        // consumed, the offset grows by 10 while next_ falls back by 10.
        origin_offset_ += static_cast<std::uint64_t>(next_ - base);
        std::memmove(base, next_, unread);
        next_ = base;
        end_ = base + unread;
    }
    std::uint8_t* free_space = base + (end_ - base);
    const std::ptrdiff_t count = reader_->read_some(
        free_space, kBufferSize - static_cast<std::size_t>(end_ - base));
    if (count < 0) {
        error_ = true;
        return false;
    }
    if (count == 0) {
        eof_ = true;
        return false;
    }
    end_ += count;
    return true;
}

int ByteSource::underflow() { return refill() ? *next_++ : kEndOfFile; }

std::size_t ByteSource::read_across_refills(std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (next_ == end_) {
            // Refills and takes one byte; the next round copies the rest in bulk.
            const int byte = underflow();
            if (byte == kEndOfFile)
                break;
            buffer[done++] = static_cast<std::uint8_t>(byte);
            continue;
        }
        const std::size_t chunk =
            std::min(size - done, static_cast<std::size_t>(end_ - next_));
        std::memcpy(buffer + done, next_, chunk);
        next_ += chunk;
        done += chunk;
    }
    return done;
}

std::span<const std::uint8_t> ByteSource::peek_across_refills(std::size_t count) {
    // A larger count would call refill with a full buffer, and the resulting read of zero bytes
    // would pass for end of file.
    count = std::min(count, kBufferSize);
    while (static_cast<std::size_t>(end_ - next_) < count && refill()) {
    }
    return {next_, std::min(count, static_cast<std::size_t>(end_ - next_))};
}

}  // namespace optswap
