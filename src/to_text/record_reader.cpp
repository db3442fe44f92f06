#include "to_text/record_reader.hpp"

#include "io/checked_transfer.hpp"

#include <algorithm>

namespace optswap {

std::string_view Record::text() const {
    const auto* begin = reinterpret_cast<const char*>(data.data());
    return {begin, static_cast<std::size_t>(std::find(begin, begin + data.size(), '\0') - begin)};
}

void RecordReader::read_record() {
    record_.category = -1;
    std::uint8_t head[kRecordHeadSize];
    read_block(source_, head, sizeof head);
    record_.identifier = load_u16(head);
    record_.length = load_u16(head + 2);
    if (record_.identifier == kEndIdentifier)
        return;
    record_.descriptor = descriptor(record_.identifier);
    // Judged on the head alone, before any data is read.
    if (record_.descriptor == nullptr || record_.length > kDataAreaSize)
        abort_conversion(kInvalidItemMessage);
    // Used where the source buffered it: copying every record would cost
    // more than judging it.
    record_.data = source_.peek(record_.length);
    if (record_.data.size() != record_.length)
        abort_conversion(kUnexpectedEndMessage);
    source_.skip(record_.length);
    record_.category = category_of(record_.identifier);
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
