// Text-to-binary conversion: applies every option of an option file to the
// settings image and writes the complete binary configuration file.
#pragma once

#include "findings/finding.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

namespace optswap {

// Reads the option text from the source's position to its end, then writes
// the 1,386-byte file to destination; warnings go to messages. Aborts
// through ConversionAbort.
void text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages);

// As text_to_binary, with each warning, and what else the options say of
// themselves, handed to findings with the offset of its option in the
// source (counted from where the source started) in place of a message line.
void text_to_binary(ByteSource& source, ByteSink& destination, FindingSink& findings);

}  // namespace optswap
