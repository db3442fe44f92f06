// Text-to-binary conversion: applies every option of an option file to the
// settings image and writes the complete binary configuration file.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

namespace optswap {

// Reads the option text from the source's position to its end, then writes
// the 1,386-byte file to destination; warnings go to messages. Aborts
// through ConversionAbort.
void text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages);

}  // namespace optswap
