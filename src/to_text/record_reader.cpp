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
