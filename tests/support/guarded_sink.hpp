// A sink that collects its bytes in a string, buffered in memory followed by
// guard bytes: a write past the end of its buffer, which would go unseen in
// any build without AddressSanitizer, changes them.
#pragma once

#include "io/byte_sink.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace optswap::testing {

class GuardedStringSink {
public:
    ByteSink& sink() { return sink_; }
    // What was flushed, after flushing what is buffered.
    const std::string& text() {
        sink_.flush();
        return writer_.text();
    }
    bool guard_intact() const {
        return std::all_of(memory_.begin() + ByteSink::kBufferSize, memory_.end(),
                           [](std::uint8_t byte) { return byte == kGuard; });
    }

private:
    static constexpr std::uint8_t kGuard = 0xA5;  // in no option text or message
    static constexpr std::size_t kGuardBytes = 256;

    StringWriter writer_;
    std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(ByteSink::kBufferSize + kGuardBytes, kGuard);
    ByteSink sink_{writer_, std::span<std::uint8_t, ByteSink::kBufferSize>(memory_.data(), ByteSink::kBufferSize)};
};

}  // namespace optswap::testing
