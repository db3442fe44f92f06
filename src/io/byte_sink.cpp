/*
 * Gathers small writes in one buffer and passes them to a ByteWriter in the order they came. The
 * inline write keeps what fits and leaves the rest to write_through, which flushes first so that
 * later bytes cannot overtake earlier ones. No destructor flushes, so a user must end with flush.
 */
#include "io/byte_sink.hpp"

#include <cstring>

namespace optswap {

bool StringWriter::write_all(const std::uint8_t* data, std::size_t size) {
    text_.append(reinterpret_cast<const char*>(data), size);
    return true;
}

ByteSink::ByteSink(ByteWriter& writer)
    : writer_(writer), owned_buffer_(new std::uint8_t[kBufferSize]),
      buffer_(owned_buffer_.get()) {}

ByteSink::ByteSink(ByteWriter& writer, std::span<std::uint8_t, kBufferSize> buffer)
    : writer_(writer), buffer_(buffer.data()) {}

bool ByteSink::write_through(const void* data, std::size_t size) {
    if (failed_)
        return false;
    // With 65,000 bytes buffered, 536 more fit; 537 cause a flush.
    if (size > kBufferSize - used_) {
        if (!flush())
            return false;
        if (size >= kBufferSize) {  // too big to buffer: hand it over directly
            failed_ = !writer_.write_all(static_cast<const std::uint8_t*>(data), size);
            return !failed_;
        }
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
    return true;
}

bool ByteSink::flush() {
    if (failed_)
        return false;
    if (used_ > 0) {
        failed_ = !writer_.write_all(buffer_, used_);
        used_ = 0;
    }
    return !failed_;
}

}  // namespace optswap
