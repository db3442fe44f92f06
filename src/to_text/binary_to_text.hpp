// Binary-to-text conversion: one option line (or -D block) per significant record.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

namespace optswap {

// Converts the records from the source's position to its end record into
// option lines on destination. Aborts through ConversionAbort.
void binary_to_text(ByteSource& source, ByteSink& destination);

}  // namespace optswap
