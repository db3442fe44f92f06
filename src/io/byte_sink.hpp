// Buffered byte sink over a file descriptor, a string or any ByteWriter.
// A failed write is sticky: once the sink has failed, every later write and
// flush reports failure, so a lost byte can never go unnoticed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace optswap {

// Where a ByteSink delivers its bytes.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    // Writes all size bytes; returns false if any of them could not be written.
    virtual bool write_all(const std::uint8_t* data, std::size_t size) = 0;
};

// Collects everything in a string (tests, the library interface).
class StringWriter final : public ByteWriter {
public:
    bool write_all(const std::uint8_t* data, std::size_t size) override;
    std::string& text() { return text_; }

private:
    std::string text_;
};

class ByteSink {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    explicit ByteSink(ByteWriter& writer);
    // As above, but buffered in the caller's memory, which must outlive the sink.
    ByteSink(ByteWriter& writer, std::span<std::uint8_t, kBufferSize> buffer);
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // Buffers the bytes; returns false if the sink has failed.
    bool write(const void* data, std::size_t size) {
        if (size <= kBufferSize - used_ && !failed_) [[likely]] {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            std::copy_n(bytes, size, buffer_ + used_);
            used_ += size;
            return true;
        }
        return write_through(data, size);
    }
    bool write(std::string_view text) { return write(text.data(), text.size()); }

    // Room for count bytes (at most a buffer) at the end of what is
    // buffered, to be written in place and then kept with commit; nullptr if
    // the sink has failed.
    std::uint8_t* reserve(std::size_t count) {
        if (count <= kBufferSize - used_ && !failed_) [[likely]]
            return buffer_ + used_;
        return flush() ? buffer_ : nullptr;
    }
    // Keeps count bytes written where reserve pointed.
    void commit(std::size_t count) { used_ += count; }
    bool put(char byte) { return write(&byte, 1); }
    // Hands every buffered byte to the writer; returns false if the sink has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    // The bytes that do not fit: the buffer is flushed first, and what would
    // fill it goes straight to the writer.
    bool write_through(const void* data, std::size_t size);

    ByteWriter& writer_;
    std::unique_ptr<std::uint8_t[]> owned_buffer_;  // when the caller gave none
    std::uint8_t* buffer_ = nullptr;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace optswap
