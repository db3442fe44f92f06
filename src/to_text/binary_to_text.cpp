#include "to_text/binary_to_text.hpp"

#include "to_text/record_lines.hpp"

namespace optswap {

void binary_to_text(ByteSource& source, ByteSink& destination) {
    Unjudged unjudged;
    convert_records(source, destination, unjudged);
}

}  // namespace optswap
