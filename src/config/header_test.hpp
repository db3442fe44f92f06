// Tells a binary configuration file from an option file by its first bytes.
#pragma once

#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"

namespace optswap {

// True when the source starts with the binary header; the source then stands
// on the first record. False otherwise: nothing has been consumed and the
// source's indicators are clear, so the option text is read from its first
// byte, even from a pipe. Prints "Suspicious version" for a version whose low
// byte is not 0.
bool detect_binary_source(ByteSource& source, ByteSink& messages);

}  // namespace optswap
