// Buffered byte sink over a file descriptor, a string or any ByteWriter.
// A failed write is sticky: once the sink has failed, every later write and
// flush reports failure, so a lost byte can never go unnoticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;

    // Buffers the bytes; returns false if the sink has failed.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool put(char byte) { return write(&byte, 1); }
    // Hands every buffered byte to the writer; returns false if the sink has failed.
    bool flush();
    bool failed() const { return failed_; }

private:
    ByteWriter& writer_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace optswap
