/*
 * Picks the converter for a direction and turns its abort into a status. detect_direction has to
 * run before run_conversion, because it moves a binary source past its header.
 */
#include "driver/conversion.hpp"

#include "config/header_test.hpp"
#include "driver/checked_io.hpp"
#include "to_binary/parallel_run.hpp"
#include "to_binary/text_to_binary.hpp"
#include "to_text/option_line_writer.hpp"

namespace optswap {

Direction detect_direction(ByteSource& source, ByteSink& messages) {
    return detect_binary_source(source, messages) ? Direction::binary_to_text
                                                  : Direction::text_to_binary;
}

namespace {

int convert(Direction direction, ByteSource& source, ByteSink& destination, ByteSink& messages,
            std::optional<RegularFile> file) {
    if (direction == Direction::binary_to_text)
        return binary_to_text(source, destination, messages);
    // This path works from the descriptor and size and leaves source out; without a RegularFile,
    // option text of whatever size goes through source.
    if (file && worth_converting_in_pieces(file->size))
        return text_to_binary_in_pieces(file->fd, file->size, destination, messages);
    return text_to_binary(source, destination, messages);
}

}  // namespace

int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages, std::optional<RegularFile> file) {
    try {
        const int status = convert(direction, source, destination, messages, file);
        messages.flush();  // warnings come before the converted bytes
        // Still inside the try, so a failed flush ends in the same status as a failed write_block.
        if (!destination.flush())
            abort_conversion(messages, kWriteErrorMessage);
        return status;
    } catch (const ConversionAbort&) {
        // The message was written before the throw, so only the status is left to return.
        return ConversionAbort::kStatus;
    }
}

}  // namespace optswap
