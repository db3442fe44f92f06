// Byte sources over fixed bytes for tests: read straight from memory, or
// through a reader that hands them out a few at a time, as a pipe does.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace optswap::testing {

// Hands out at most chunk bytes per call and can fail once, at a given
// position; it has no way to seek. Counts its calls and the bytes it gave.
class ChunkReader final : public ByteReader {
public:
    ChunkReader(std::string_view bytes, std::size_t chunk,
                std::optional<std::size_t> error_at = std::nullopt)
        : bytes_(bytes), chunk_(chunk), error_at_(error_at) {}

    std::ptrdiff_t read_some(std::uint8_t* buffer, std::size_t size) override {
        ++calls_;
        if (error_at_ && handed_out_ == *error_at_) {
            error_at_.reset();
            return -1;
        }
        const std::size_t limit = error_at_ ? *error_at_ : bytes_.size();
        const std::size_t count = std::min({size, chunk_, limit - handed_out_});
        std::memcpy(buffer, bytes_.data() + handed_out_, count);
        handed_out_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

    std::size_t handed_out() const { return handed_out_; }
    int calls() const { return calls_; }

private:
    std::string_view bytes_;
    std::size_t chunk_;
    std::optional<std::size_t> error_at_;
    std::size_t handed_out_ = 0;
    int calls_ = 0;
};

enum class Feed { memory, one_byte_reads };

inline const char* feed_name(Feed feed) {
    return feed == Feed::memory ? "memory" : "one byte per read";
}

// Every way of feeding a source, for tests that read the same bytes each way.
inline constexpr Feed kFeeds[] = {Feed::memory, Feed::one_byte_reads};

// Owns its bytes and, for one_byte_reads, the reader the source pulls from.
class FedSource {
public:
    FedSource(std::string bytes, Feed feed) : bytes_(std::move(bytes)), reader_(bytes_, 1) {
        if (feed == Feed::memory)
            source_.emplace(std::span(reinterpret_cast<const std::uint8_t*>(bytes_.data()),
                                      bytes_.size()));
        else
            source_.emplace(reader_);
    }

    ByteSource& source() { return *source_; }
    const ChunkReader& reader() const { return reader_; }

private:
    std::string bytes_;
    ChunkReader reader_;
    std::optional<ByteSource> source_;
};

// Everything left in the source, read with plain reads.
inline std::string rest_of(ByteSource& source) {
    std::string rest;
    for (int c = source.get(); c != kEndOfFile; c = source.get())
        rest += static_cast<char>(c);
    return rest;
}

// A sink that collects its bytes in a string; text() shows what was flushed.
class StringSink {
public:
    ByteSink& sink() { return sink_; }
    const std::string& text() {
        sink_.flush();
        return writer_.text();
    }

private:
    StringWriter writer_;
    ByteSink sink_{writer_};
};

}  // namespace optswap::testing
