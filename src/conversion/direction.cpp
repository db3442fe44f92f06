/*
 * Peeks at a source's first bytes for a verdict, which each later function narrows, to a bool and
 * then to a Direction, with a warning written on the way.
 */
#include "conversion/direction.hpp"

#include "config/file_format.hpp"

namespace optswap {

HeaderVerdict take_header(ByteSource& source) {
    const HeaderVerdict verdict = judge_header(source.peek(kHeaderSize));
    if (is_binary(verdict))
        source.skip(kHeaderSize);
    else
        source.clear_end_of_file();  // a read error stays, for the conversion to report
    return verdict;
}

bool detect_binary_source(ByteSource& source, ByteSink& messages) {
    const HeaderVerdict verdict = take_header(source);
    // The warning changes nothing else: the result still rests on is_binary alone.
    if (verdict == HeaderVerdict::suspicious_version)
        messages.write(kSuspiciousVersionMessage);
    return is_binary(verdict);
}

Direction detect_direction(ByteSource& source, ByteSink& messages) {
    return detect_binary_source(source, messages) ? Direction::binary_to_text
                                                  : Direction::text_to_binary;
}

}  // namespace optswap
