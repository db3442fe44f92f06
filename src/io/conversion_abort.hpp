// The one way a conversion gives up: an exception that carries the message
// explaining why, printed once by the entry point that catches it.
#pragma once

#include <string_view>

namespace optswap {

struct ConversionAbort {
    static constexpr int kStatus = 255;
    std::string_view message;  // one line, ended by '\n', in static storage
};

// What a run says when it cannot get the memory it needs.
inline constexpr std::string_view kOutOfMemoryMessage = "Not enough memory\n";

// Throws ConversionAbort with message.
[[noreturn]] inline void abort_conversion(std::string_view message) { throw ConversionAbort{message}; }

}  // namespace optswap
