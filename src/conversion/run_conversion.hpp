// One conversion with its abort turned into a status: shared by the program
// and the library entry.
#pragma once

#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "io/checked_transfer.hpp"
#include "io/conversion_abort.hpp"
#include "in_pieces/text_to_binary_in_pieces.hpp"

#include <optswap/convert.hpp>

#include <cstdint>
#include <new>

namespace optswap {

// Converts the source in the given direction and flushes the destination;
// warnings and the message of a failure go to messages. Returns 0, or
// ConversionAbort::kStatus once the failure's message has been written.
int run_conversion(Direction direction, ByteSource& source, ByteSink& destination,
                   ByteSink& messages);

// As run_conversion for the option file fd, a regular file of about size
// bytes read from its start, converted in pieces on several threads: for a
// file worth_converting_in_pieces(size).
int run_conversion_in_pieces(int fd, std::uint64_t size, ByteSink& destination,
                             ByteSink& messages);

// Runs convert, then flushes destination; returns 0, or, once the abort
// that failed the conversion is given to report (running out of memory as
// one with "Not enough memory"), ConversionAbort::kStatus.
template <class Convert, class Report>
int with_failure_reported(ByteSink& destination, Convert convert, Report report) {
    try {
        convert();
        if (!destination.flush())
            abort_conversion(kWriteErrorMessage);
        return 0;
    } catch (const ConversionAbort& abort) {
        report(abort);
        return ConversionAbort::kStatus;
    } catch (const std::bad_alloc&) {
        report(ConversionAbort{kOutOfMemoryMessage});
        return ConversionAbort::kStatus;
    }
}

// Runs convert, then hands over what was buffered: the warnings before the
// converted bytes, which may go to the same standard output. Returns 0, or
// ConversionAbort::kStatus once the failure's message has been written.
template <class Convert>
int with_abort_as_status(ByteSink& destination, ByteSink& messages, Convert convert) {
    return with_failure_reported(
        destination,
        [&] {
            convert();
            messages.flush();
        },
        [&](const ConversionAbort& abort) { messages.write(abort.message); });
}

}  // namespace optswap
