#include "to_text/record_reader.hpp"

#include "io/checked_transfer.hpp"

#include <algorithm>

namespace optswap {

std::string_view Record::text() const {
    const auto* begin = reinterpret_cast<const char*>(data.data());
    return {begin, static_cast<std::size_t>(std::find(begin, begin + data.size(), '\0') - begin)};
}

// Takes identifier and length; false at the end record. An invalid record
// is judged on its head alone, before any data is read.
bool RecordReader::take_head(const std::uint8_t* head) {
    record_.identifier = load_u16(head);
    record_.length = load_u16(head + 2);
    if (record_.identifier == kEndIdentifier)
        return false;
    record_.descriptor = descriptor(record_.identifier);
    if (record_.descriptor == nullptr || record_.length > kDataAreaSize)
        abort_conversion(kInvalidItemMessage);
    record_.category = category_of(record_.identifier);
    return true;
}

// The record is judged where the source buffered it: copying every record
// would cost more than judging it. Where the buffer holds the longest record
// there can be, head and data are taken at once; near the buffer's end, or
// the end of a pipe that does not say more yet, they are read in turn, so no
// byte behind the end record is ever asked for.
void RecordReader::read_record() {
    record_.category = -1;
    const std::span<const std::uint8_t> buffered = source_.buffered();
    if (buffered.size() >= kRecordHeadSize + kDataAreaSize) [[likely]] {
        const bool more = take_head(buffered.data());
        if (more)
            record_.data = buffered.subspan(kRecordHeadSize, record_.length);
        source_.skip(kRecordHeadSize + (more ? record_.length : 0));
        return;
    }
    std::uint8_t head[kRecordHeadSize];
    read_block(source_, head, sizeof head);
    if (!take_head(head))
        return;
    record_.data = source_.peek(record_.length);
    if (record_.data.size() != record_.length)
        abort_conversion(kUnexpectedEndMessage);
    source_.skip(record_.length);
}

bool RecordReader::is_significant() const {
    const ConfigItem& item = *record_.descriptor;
    if (!item.text_form)
        return false;
    if (record_.category == 3)
        return record_.text() != item.text;
    // A number without any data byte carries no value.
    return record_.length > 0 && record_.value() != item.number;
}

int RecordReader::next_significant_item() {
    for (;;) {
        read_record();
        if (record_.category < 0 || is_significant())
            return record_.category;
    }
}

}  // namespace optswap
