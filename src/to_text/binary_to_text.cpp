#include "to_text/binary_to_text.hpp"

#include "config/catalogue.hpp"
#include "io/checked_transfer.hpp"
#include "to_text/d_block.hpp"
#include "to_text/option_line.hpp"
#include "to_text/record_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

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

// The one line a number item can be written as: the text form, "-w" first
// for a switch. The value-table items have several, items without a text
// form none.
struct FixedLine {
    std::array<char, 16> text{};
    std::uint8_t size = 0;  // 0: no fixed line
};

constexpr FixedLine fixed_line_of(const ConfigItem& item) {
    FixedLine line;
    if (category_of(item.identifier) == 3 || !item.text_form || !item.value_texts.empty())
        return line;
    const std::string_view start = category_of(item.identifier) == 1 ? "-w" : "-";
    for (const std::string_view part : {start, *item.text_form, kLineEnd})
        for (const char c : part)
            line.text[line.size++] = c;
    return line;
}

constexpr std::array<FixedLine, kItems.size()> fixed_lines() {
    std::array<FixedLine, kItems.size()> lines{};
    for (std::size_t i = 0; i < kItems.size(); ++i)
        lines[i] = fixed_line_of(kItems[i]);
    return lines;
}

constexpr auto kFixedLines = fixed_lines();
static_assert(std::all_of(kFixedLines.begin(), kFixedLines.end(),
                          [](const FixedLine& line) { return line.size < 16; }));

// Whether an item's number record is written as its fixed line, or nothing.
bool has_fixed_line(const Record& record) {
    return record.category != 3 && (!record.descriptor->text_form || record.descriptor->value_texts.empty());
}

// A number record written as its fixed line, or not at all: the line is
// put in the output every time and kept only when the value differs from
// its default, so whether it does costs no branch the processor must guess.
void write_number_record(const Record& record, ByteSink& destination) {
    const ConfigItem& item = *record.descriptor;
    const FixedLine& line = kFixedLines[static_cast<std::size_t>(&item - kItems.data())];
    std::uint8_t* out = destination.reserve(line.text.size());
    if (out == nullptr)
        abort_conversion(kWriteErrorMessage);
    std::memcpy(out, line.text.data(), line.text.size());
    // A number without any data byte carries no value.
    const bool differs = record.length > 0 && record.value() != item.number;
    destination.commit(differs ? line.size : 0);
}

}  // namespace

void binary_to_text(ByteSource& source, ByteSink& destination) {
    RecordReader reader(source);
    OptionLine line;
    while (reader.next_record()) {
        const Record& record = reader.record();
        if (has_fixed_line(record)) {
            write_number_record(record, destination);
        } else if (reader.is_significant()) {
            build_line(record, line);
            write_block(destination, line.view().data(), line.view().size());
        }
    }
}

}  // namespace optswap
