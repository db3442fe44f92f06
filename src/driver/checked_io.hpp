// The checked transfers every conversion uses, and the abort they raise.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace optswap {

// Thrown by a conversion step that gives up; whoever throws it has already
// printed the one message that explains why. Only the entry points catch it.
struct ConversionAbort {
    static constexpr int kStatus = 255;
};

// Prints message (which carries its own newline) and throws ConversionAbort.
[[noreturn]] void abort_conversion(ByteSink& messages, std::string_view message);

inline constexpr std::string_view kUnexpectedEndMessage =
    "Unexpected end of file on source file\n";
inline constexpr std::string_view kWriteErrorMessage = "Error writing on destination file\n";

// Reads exactly count bytes, or aborts with "Unexpected end of file on source file".
// Inline, as it runs for every record.
inline void read_block(ByteSource& source, ByteSink& messages, std::uint8_t* buffer,
                       std::size_t count) {
    if (source.read(buffer, count) != count) [[unlikely]]
        abort_conversion(messages, kUnexpectedEndMessage);
}

// Writes count bytes, or aborts with "Error writing on destination file".
inline void write_block(ByteSink& destination, ByteSink& messages, const void* buffer,
                        std::size_t count) {
    if (!destination.write(buffer, count)) [[unlikely]]
        abort_conversion(messages, kWriteErrorMessage);
}

}  // namespace optswap
