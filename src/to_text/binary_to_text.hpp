// Binary-to-text conversion: one option line (or -D block) per significant record.
#pragma once

#include "findings/finding.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

namespace optswap {

// Converts the records from the source's position to its end record into
// option lines on destination. Aborts through ConversionAbort.
void binary_to_text(ByteSource& source, ByteSink& destination);

// As above, from just behind the header, and flushes destination; hands
// findings every record whose line does not read back as the same setting
// and every option's string with bytes behind its terminating zero (items
// without an option are written as no line, and not judged), in the order of
// the records, each at the offset of the record's first byte. An abort
// carries the offset of the record being read or written.
void binary_to_text(ByteSource& source, ByteSink& destination, FindingSink& findings);

}  // namespace optswap
