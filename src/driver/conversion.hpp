// One conversion in the direction the header test chose, with its abort
// turned into a status: shared by the program and the library entry.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"

#include <optswap/convert.hpp>

#include <cstdint>
#include <optional>

namespace optswap {

// Runs the header test: binary_to_text for a binary source, else text_to_binary.
Direction detect_direction(ByteSource& source, ByteSink& messages);

// A source that is a regular file, opened at its start.
struct RegularFile {
    int fd;
    std::uint64_t size;
};

// Runs the conversion and flushes the destination. Returns 0, or
// ConversionAbort::kStatus once the failure's message has been printed.
// A large option file in a regular file is read in pieces, in parallel.
int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages, std::optional<RegularFile> file = std::nullopt);

}  // namespace optswap
