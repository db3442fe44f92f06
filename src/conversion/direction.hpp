// Which way a source is converted, told by its first bytes.
#pragma once

#include "config/binary_header.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"

#include <optswap/convert.hpp>

#include <string_view>

namespace optswap {

inline constexpr std::string_view kSuspiciousVersionMessage = "Suspicious version\n";

// The header test's verdict on the source's first bytes. For a binary
// configuration file the source then stands on the first record. For any
// other nothing has been consumed and the end-of-file indicator is clear, so
// the option text is read from its first byte, even from a pipe; a read
// error stays set, so the conversion reports it.
HeaderVerdict take_header(ByteSource& source);

// True when the source starts with the binary header, the source left as
// take_header leaves it. Writes "Suspicious version" to messages for a
// version whose low byte is not 0.
bool detect_binary_source(ByteSource& source, ByteSink& messages);

// The direction detect_binary_source finds.
Direction detect_direction(ByteSource& source, ByteSink& messages);

constexpr Direction direction_of(HeaderVerdict verdict) {
    return is_binary(verdict) ? Direction::binary_to_text : Direction::text_to_binary;
}

}  // namespace optswap
