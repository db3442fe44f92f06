// The checked transfers every conversion uses: exactly the bytes asked for,
// or an abort.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "io/conversion_abort.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace optswap {

inline constexpr std::string_view kUnexpectedEndMessage =
    "Unexpected end of file on source file\n";
inline constexpr std::string_view kWriteErrorMessage = "Error writing on destination file\n";

// Reads exactly count bytes, or aborts with "Unexpected end of file on source file".
// Inline, as it runs for every record.
inline void read_block(ByteSource& source, std::uint8_t* buffer, std::size_t count) {
    if (source.read(buffer, count) != count) [[unlikely]]
        abort_conversion(kUnexpectedEndMessage);
}

// Writes count bytes, or aborts with "Error writing on destination file".
inline void write_block(ByteSink& destination, const void* buffer, std::size_t count) {
    if (!destination.write(buffer, count)) [[unlikely]]
        abort_conversion(kWriteErrorMessage);
}

}  // namespace optswap
