#include "to_text/binary_to_text.hpp"

#include "config/catalogue.hpp"
#include "io/checked_transfer.hpp"
#include "to_text/d_block.hpp"
#include "to_text/option_line.hpp"
#include "to_text/record_reader.hpp"

namespace optswap {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// A value-table item's text for the record's value; aborts on a value that
// has no text form.
std::string_view table_text(const Record& record) {
    const std::optional<std::string_view> text = value_table_text(*record.descriptor, record.value());
    if (!text)
        abort_conversion(kInvalidItemMessage);
    return *text;
}

void build_line(const Record& record, OptionLine& line) {
    const ConfigItem& item = *record.descriptor;
    line.clear();
    line.append(record.category == 1 ? "-w" : "-");
    if (!item.value_texts.empty()) {
        line.append(table_text(record));
    } else if (item.option == OptionKind::d_text) {
        expand_d_text(record.text(), line);
    } else {
        line.append(*item.text_form);
        if (record.category == 3)
            line.append(record.text());
        if (item.cut_at_first_dot)
            line.truncate(line.view().find('.'));
    }
    line.append(kLineEnd);
}

}  // namespace

void binary_to_text(ByteSource& source, ByteSink& destination) {
    RecordReader reader(source);
    OptionLine line;
    while (reader.next_significant_item() >= 0) {
        build_line(reader.record(), line);
        write_block(destination, line.view().data(), line.view().size());
    }
}

}  // namespace optswap
