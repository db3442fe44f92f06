// Text-to-binary conversion: applies every option of an option file to the
// settings image and writes the complete binary configuration file.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"

namespace optswap {

// Reads the option text from the source's position to its end, then writes
// the 1,386-byte file to destination. Returns 0; aborts through ConversionAbort.
int text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages);

}  // namespace optswap
