// The one way a conversion gives up: an exception that carries the message
// explaining why, printed once by the entry point that catches it.
#pragma once

#include <cstdint>
#include <string_view>

namespace optswap {

struct ConversionAbort {
    static constexpr int kStatus = 255;
    std::string_view message;  // one line, ended by '\n', in static storage
    // Where a conversion that reports findings was in its source: for a
    // binary source, the first byte of the record being read or written.
    std::uint64_t offset = 0;
};

// What a run says when it cannot get the memory it needs.
inline constexpr std::string_view kOutOfMemoryMessage = "Not enough memory\n";

// Throws ConversionAbort with message.
[[noreturn]] inline void abort_conversion(std::string_view message) { throw ConversionAbort{message}; }

}  // namespace optswap
