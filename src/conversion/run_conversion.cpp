/*
 * Runs a conversion, whole or in pieces, inside one wrapper that turns its abort into a status.
 * Both entry points hand their work over as a callable, so flushing and failure reporting are the
 * same for either. An abort carries its message up to the wrapper, which writes it.
 */
#include "conversion/run_conversion.hpp"

#include "io/checked_transfer.hpp"
#include "io/conversion_abort.hpp"
#include "to_binary/text_to_binary.hpp"
#include "to_text/binary_to_text.hpp"

#include <new>

namespace optswap {

namespace {

// Runs convert, then hands over what was buffered: the warnings before the
// converted bytes, which may go to the same standard output.
template <class Convert>
int with_abort_as_status(ByteSink& destination, ByteSink& messages, Convert convert) {
    try {
        convert();
        messages.flush();
        // Flushed inside the try, so that a late write error is reported like one met during the
        // conversion.
        if (!destination.flush())
            abort_conversion(kWriteErrorMessage);
        return 0;
    } catch (const ConversionAbort& abort) {
        // Neither sink is flushed on this path: the caller must flush messages for the text to
        // appear.
        messages.write(abort.message);
        return ConversionAbort::kStatus;
    } catch (const std::bad_alloc&) {
        messages.write(kOutOfMemoryMessage);
        return ConversionAbort::kStatus;
    }
}

}  // namespace

int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages) {
    return with_abort_as_status(destination, messages, [&] {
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
