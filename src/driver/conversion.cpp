#include "driver/conversion.hpp"

#include "config/header_test.hpp"
#include "driver/checked_io.hpp"
#include "to_binary/text_to_binary.hpp"
#include "to_text/option_line_writer.hpp"

namespace optswap {

Direction detect_direction(ByteSource& source, ByteSink& messages) {
    return detect_binary_source(source, messages) ? Direction::binary_to_text
                                                  : Direction::text_to_binary;
}

int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages) {
    try {
        const int status = direction == Direction::binary_to_text
                               ? binary_to_text(source, destination, messages)
                               : text_to_binary(source, destination, messages);
        messages.flush();  // warnings come before the converted bytes
        if (!destination.flush())
            abort_conversion(messages, kWriteErrorMessage);
        return status;
    } catch (const ConversionAbort&) {
        return ConversionAbort::kStatus;
    }
}

}  // namespace optswap
