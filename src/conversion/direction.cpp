/*
 * Turns the verdict on the peeked header into a direction and leaves the source where that
 * conversion must begin: behind the header for binary, at the first byte for option text.
 */
#include "conversion/direction.hpp"

#include "config/binary_header.hpp"
#include "config/file_format.hpp"

namespace optswap {

bool detect_binary_source(ByteSource& source, ByteSink& messages) {
    const HeaderVerdict verdict = judge_header(source.peek(kHeaderSize));
    if (verdict == HeaderVerdict::option_file) {
        source.clear_end_of_file();  // a read error stays, for the conversion to report
        return false;
    }
    // Only a warning: the source still counts as binary.
    if (verdict == HeaderVerdict::suspicious_version)
        messages.write("Suspicious version\n");
    source.skip(kHeaderSize);
    return true;
}

Direction detect_direction(ByteSource& source, ByteSink& messages) {
    return detect_binary_source(source, messages) ? Direction::binary_to_text
                                                  : Direction::text_to_binary;
}

}  // namespace optswap
