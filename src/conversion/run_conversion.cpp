/*
 * Runs the converter for the chosen direction inside with_abort_as_status, which flushes messages
 * before the destination and turns an abort into the returned status.
 */
#include "conversion/run_conversion.hpp"

#include "to_binary/text_to_binary.hpp"
#include "to_text/binary_to_text.hpp"

namespace optswap {

int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages) {
    return with_abort_as_status(destination, messages, [&] {
        // binary_to_text gets no messages sink, so its failure is reported only through the abort
        // caught around this lambda.
        if (direction == Direction::binary_to_text)
            binary_to_text(source, destination);
        else
            text_to_binary(source, destination, messages);
    });
}

int run_conversion_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                             ByteSink& messages) {
    return with_abort_as_status(destination, messages, [&] {
        text_to_binary_in_pieces(fd, size, destination, messages);
    });
}

}  // namespace optswap
