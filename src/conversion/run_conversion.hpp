// One conversion with its abort turned into a status: shared by the program
// and the library entry.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "in_pieces/text_to_binary_in_pieces.hpp"

#include <optswap/convert.hpp>

#include <cstdint>

namespace optswap {

// Converts the source in the given direction and flushes the destination;
// warnings and the message of a failure go to messages. Returns 0, or
// ConversionAbort::kStatus once the failure's message has been written.
int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages);

// As run_conversion for the option file fd, a regular file of about size
// bytes read from its start, converted in pieces on several threads: for a
// file worth_converting_in_pieces(size).
int run_conversion_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                             ByteSink& messages);

}  // namespace optswap
