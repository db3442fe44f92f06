// The binary-to-text conversion that judges each line's round trip.
#include "to_text/binary_to_text.hpp"

#include "to_text/record_lines.hpp"

namespace optswap {

void binary_to_text(ByteSource& source, ByteSink& destination, FindingSink& findings) {
    RoundTripJudge judge(findings);
    try {
        convert_records(source, destination, judge);
        if (!destination.flush())
            abort_conversion(kWriteErrorMessage);
    } catch (ConversionAbort& abort) {
        abort.offset = judge.record_offset();
        throw;
    }
}

}  // namespace optswap
