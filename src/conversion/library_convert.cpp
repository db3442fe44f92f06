// The library's entry: one conversion entirely in memory.
#include <optswap/convert.hpp>

#include "conversion/direction.hpp"
#include "conversion/run_conversion.hpp"

#include <cstdint>
#include <span>

namespace optswap {

Conversion convert(std::string_view input) {
    ByteSource source(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    StringWriter output;
    StringWriter messages;
    ByteSink destination(output);
    ByteSink message_sink(messages);

    Conversion result;
    // Leaves source behind a binary header, where run_conversion must start.
    result.direction = detect_direction(source, message_sink);
    result.status = run_conversion(result.direction, source, destination, message_sink);
    // run_conversion does not flush a failure's message, so this must come before the text is
    // taken.
    message_sink.flush();
    // A failed run may already have delivered part of its output, which is dropped here.
    if (result.status == 0)
        result.output = std::move(output.text());
    result.messages = std::move(messages.text());
    return result;
}

}  // namespace optswap
