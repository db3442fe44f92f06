// Which way a source is converted, told by its first bytes.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

#include <optswap/convert.hpp>

namespace optswap {

// True when the source starts with the binary header; the source then stands
// on the first record. False otherwise: nothing has been consumed and the
// end-of-file indicator is clear, so the option text is read from its first
// byte, even from a pipe; a read error stays set, so the conversion reports it. Writes "Suspicious version" to messages for a
// version whose low byte is not 0.
bool detect_binary_source(ByteSource& source, ByteSink& messages);

// The direction detect_binary_source finds.
Direction detect_direction(ByteSource& source, ByteSink& messages);

}  // namespace optswap
