// Binary-to-text conversion: one option line (or -D block) per significant record.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"
#include "to_text/option_line.hpp"

#include <string_view>

namespace optswap {

// Appends the -D block for an item 307 text: "D" and the first entry, then
// CR LF "-D" before each further entry, ending with CR LF. The leading "-"
// and the final line end every line gets are not part of it.
void expand_d_text(std::string_view text, OptionLine& out);

// Converts the records from the source's position to its end record into
// option lines on destination. Returns 0; aborts through ConversionAbort.
int binary_to_text(ByteSource& source, ByteSink& destination, ByteSink& messages);

}  // namespace optswap
