// The record reader's path for a record the buffer does not hold whole.
#include "to_text/record_reader.hpp"

#include "io/checked_transfer.hpp"

namespace optswap {

void RecordReader::read_record_in_turn() {
    std::uint8_t head[kRecordHeadSize];
    read_block(source_, head, sizeof head);
    if (!take_head(head))
        return;
    record_.data = source_.peek(record_.length);
    if (record_.data.size() != record_.length)
        abort_conversion(kUnexpectedEndMessage);
    source_.skip(record_.length);
}

}  // namespace optswap
