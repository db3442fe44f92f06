// Buffered byte source over a file descriptor, a memory buffer or any
// ByteReader, with sticky end-of-file and error indicators. The per-byte path is inline and touches no virtual call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace optswap {

inline constexpr int kEndOfFile = -1;

// Where a ByteSource gets its bytes from when its buffer runs dry.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to size bytes; returns the count, 0 at end of file, -1 on error.
    virtual std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) = 0;
};

class ByteSource {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    explicit ByteSource(ByteReader& reader);
    // As above, but buffered in the caller's memory, which must outlive the source.
    ByteSource(ByteReader& reader, std::span<std::uint8_t, kBufferSize> buffer);
    // Reads straight from memory, without copying; the memory must outlive the source.
    explicit ByteSource(std::span<const std::uint8_t> memory);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Next byte (0-255), or kEndOfFile at the end of the file or on a read error.
    int get() {
        if (next_ != end_) [[likely]]
            return *next_++;
        return underflow();
    }

    // Reads up to size bytes; returns the count (short at end of file or error).
    std::size_t read(std::uint8_t* buffer, std::size_t size) {
        if (size <= static_cast<std::size_t>(end_ - next_)) [[likely]] {
            std::copy_n(next_, size, buffer);
            next_ += size;
            return size;
        }
        return read_across_refills(buffer, size);
    }

    // Consumes bytes up to the first one that find(first, last) locates in a
    // run of buffered bytes (find returns last when the run has none); returns
    // that byte (consumed too), or kEndOfFile. Lets a caller scan in bulk.
    template <class Find>
    int skip_to(Find find) {
        do {
            const std::uint8_t* stop = find(next_, end_);
            if (stop != end_) {
                next_ = stop + 1;
                return *stop;
            }
            next_ = end_;
        } while (refill());
        return kEndOfFile;
    }

    // Consumes bytes while keep(byte) holds; returns the first byte for which
    // it does not (consumed too), or kEndOfFile.
    template <class Predicate>
    int skip_while(Predicate keep) {
        return skip_to([&keep](const std::uint8_t* first, const std::uint8_t* last) {
            return std::find_if_not(first, last, keep);
        });
    }

    // Makes at least count bytes (at most a buffer) visible from the current
    // position without consuming them (fewer only at end of file or on
    // error); returns them. They stay where they are until the next read.
    std::span<const std::uint8_t> peek(std::size_t count) {
        if (count <= static_cast<std::size_t>(end_ - next_)) [[likely]]
            return {next_, count};
        return peek_across_refills(count);
    }
    // The bytes buffered now, without reading more.
    std::span<const std::uint8_t> buffered() const { return {next_, end_}; }

    // Consumes count bytes of those peek or buffered made visible.
    void skip(std::size_t count) {
        next_ += std::min(count, static_cast<std::size_t>(end_ - next_));
    }

    // The offset from the start of the source of the next byte, and of a
    // byte peek or buffered made visible: kept by each refill, not each byte.
    std::uint64_t position() const { return offset_of(next_); }
    std::uint64_t offset_of(const std::uint8_t* byte) const {
        return origin_offset_ + static_cast<std::uint64_t>(byte - origin_);
    }

    bool eof() const { return eof_; }
    bool error() const { return error_; }
    void clear_indicators() { eof_ = false; error_ = false; }
    void clear_end_of_file() { eof_ = false; }

private:
    int underflow();
    std::span<const std::uint8_t> peek_across_refills(std::size_t count);
    std::size_t read_across_refills(std::uint8_t* buffer, std::size_t size);
    // Reads more bytes behind the visible ones; false at the end of the file
    // or on a read error.
    bool refill();

    ByteReader* reader_ = nullptr;
    std::unique_ptr<std::uint8_t[]> owned_buffer_;  // when the caller gave none
    std::uint8_t* buffer_ = nullptr;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    // The buffer's first byte, and its offset in the source.
    const std::uint8_t* origin_ = nullptr;
    std::uint64_t origin_offset_ = 0;
    bool eof_ = false;
    bool error_ = false;
};

}  // namespace optswap
