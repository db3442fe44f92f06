// How records become option lines, for both binary-to-text conversions:
// the classic one, and the one that judges each line's round trip. Each
// is built in a file of its own, so that a program that converts only the
// classic way carries no judging code; and what follows is internal to each
// of the two, so that each loop is compiled as that file's own, whole.
#pragma once

#include "config/catalogue.hpp"
#include "io/checked_transfer.hpp"
#include "to_text/d_block.hpp"
#include "to_text/option_line.hpp"
#include "to_text/record_reader.hpp"
#include "to_text/round_trip.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace optswap {
namespace {

// A value-table item's text for the record's value; aborts on a value that
// has no text form.
std::string_view table_text(const Record& record) {
    const std::optional<std::string_view> text = value_table_text(*record.descriptor, record.value());
    if (!text)
        abort_conversion(kInvalidItemMessage);
    return *text;
}

// Writes the option line of text straight into the output, in room bytes
// reserved for it.
void write_option_line(ByteSink& destination, std::initializer_list<std::string_view> text, std::size_t room) {
    std::uint8_t* const start = destination.reserve(room);
    if (start == nullptr)
        abort_conversion(kWriteErrorMessage);
    destination.commit(static_cast<std::size_t>(put_option_line(start, text) - start));
}

// The line of a value-table item, or the block of -D lines, built in block.
template <class Judge>
void write_table_or_d_line(const Record& record, OptionLine& block, ByteSink& destination, Judge& judge) {
    std::string_view text;
    if (record.descriptor->option == OptionKind::d_text) {
        block.clear();
        if constexpr (Judge::kJudges) {
            const DTextLosses losses = expand_d_text_telling_losses(record.text(), block);
            judge.d_text(record, &losses);
        } else {
            expand_d_text(record.text(), block);
        }
        text = block.view();
    } else {
        text = table_text(record);
        if constexpr (Judge::kJudges)
            judge.number(record, text);
    }
    write_option_line(destination, {text}, option_line_size({text}));
}

// Whether a number item is written with a line for each value of its table.
constexpr bool has_table_lines(const ConfigItem& item) { return item.text_form && !item.value_texts.empty(); }

// The one line a number item can be written as: the text form, "-w" first
// for a switch. The value-table items have several, items without a text
// form none.
struct FixedLine {
    std::array<char, 16> text{};
    std::uint8_t size = 0;  // 0: no fixed line
};

constexpr FixedLine fixed_line(std::initializer_list<std::string_view> text) {
    FixedLine line;
    line.size = static_cast<std::uint8_t>(put_option_line(line.text.data(), text) - line.text.data());
    return line;
}

constexpr FixedLine fixed_line_of(const ConfigItem& item) {
    if (category_of(item.identifier) == 3 || !item.text_form || !item.value_texts.empty())
        return {};
    // A switch's text form follows its letter: "-w" and "str-".
    const std::string_view letter = category_of(item.identifier) == 1 ? std::string_view(&item.letter, 1) : "";
    return fixed_line({letter, *item.text_form});
}

constexpr std::array<FixedLine, kItems.size()> fixed_lines() {
    std::array<FixedLine, kItems.size()> lines{};
    for (std::size_t i = 0; i < kItems.size(); ++i)
        lines[i] = fixed_line_of(kItems[i]);
    return lines;
}

constexpr auto kFixedLines = fixed_lines();

// A fixed line's text behind its "-", without its line end: empty for no line.
constexpr std::string_view text_of(const FixedLine& line) {
    if (line.size == 0)
        return {};
    return {line.text.data() + 1, line.size - 1 - kLineEnd.size()};
}
static_assert(std::all_of(kFixedLines.begin(), kFixedLines.end(),
                          [](const FixedLine& line) { return line.size < 16; }));

// Whether an item's number record is written as its fixed line, or nothing.
bool has_fixed_line(const Record& record) {
    return record.category != 3 && !has_table_lines(*record.descriptor);
}

// A number record written as its fixed line, or not at all: the line is
// put in the output every time and kept only when the value differs from
// its default, so whether it does costs no branch the processor must guess.
template <class Judge>
void write_number_record(const Record& record, ByteSink& destination, Judge& judge) {
    const ConfigItem& item = *record.descriptor;
    const FixedLine& line = kFixedLines[static_cast<std::size_t>(&item - kItems.data())];
    std::uint8_t* out = destination.reserve(line.text.size());
    if (out == nullptr)
        abort_conversion(kWriteErrorMessage);
    std::memcpy(out, line.text.data(), line.text.size());
    destination.commit(differs_from_default(record) ? line.size : 0);
    if constexpr (Judge::kJudges)
        judge.number(record, text_of(line));
}

// The longest line of a string item: "-", a two-letter text form, a full
// data area, and the line end.
constexpr std::size_t kLongestStringLine = 1 + 2 + kDataAreaSize + kLineEnd.size();

// A string record other than -D's, written straight into the output when
// its text differs from the default: "-", the text form, the text (cut at
// its first "." for the output name) and the line end.
template <class Judge>
void write_string_record(const Record& record, ByteSink& destination, Judge& judge) {
    const ConfigItem& item = *record.descriptor;
    std::string_view text = record.text();
    if (!differs_from_default(item, text)) {
        if constexpr (Judge::kJudges)
            judge.string(record, nullptr);
        return;
    }
    if (item.cut_at_first_dot)
        text = text.substr(0, text.find('.'));
    if constexpr (Judge::kJudges)
        judge.string(record, &text);
    write_option_line(destination, {*item.text_form, text}, kLongestStringLine);
}

// ---- Runs of number records, judged where the source holds them ----------

// What a number record of a given identifier is written as: the line of
// each value its item can be written with, and whether the value is
// written at all. Most records of a file are numbers of two data bytes, in
// runs between the strings; a run is judged in one loop over the buffered
// bytes, with no record taken apart.
struct NumberRow {
    const FixedLine* lines = nullptr;  // nullptr: not a number item, read record by record
    std::uint8_t index_mask = 0;       // of the value's low byte: 0 for one line, 0xFF for a table
    std::uint8_t count = 0;            // the lines
    // The item's differs_from_default in two bytes, so that a run tests it
    // with an xor and an and: the low byte that does not differ, and 0xFF
    // when the others do (0 when none does: an item never written, or no
    // number item at all).
    std::uint8_t default_low = 0;
    std::uint8_t differs_mask = 0;

    constexpr bool differs_from_default(std::uint8_t low) const {
        return ((low ^ default_low) & differs_mask) != 0;
    }
};

// A row that judges the item's numbers, taken from differs_from_default.
constexpr NumberRow judging(const ConfigItem& item) {
    NumberRow row;
    for (unsigned low = 0; low < 256; ++low) {
        if (differs_from_default(item, static_cast<std::uint8_t>(low)))
            row.differs_mask = 0xFF;
        else
            row.default_low = static_cast<std::uint8_t>(low);
    }
    return row;
}

// The values of the value-table items before position in the catalogue.
constexpr std::size_t table_values_before(std::size_t position) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < position; ++i)
        count += has_table_lines(kItems[i]) ? kItems[i].value_texts.size() : 0;
    return count;
}

// The lines of the value-table items, "-" and the value's text, by value,
// item after item in catalogue order.
constexpr std::array<FixedLine, table_values_before(kItems.size())> table_lines() {
    std::array<FixedLine, table_values_before(kItems.size())> lines{};
    FixedLine* line = lines.data();
    for (const ConfigItem& item : kItems) {
        if (!has_table_lines(item))
            continue;
        for (const std::string_view text : item.value_texts)
            *line++ = fixed_line({text});
    }
    return lines;
}

constexpr auto kTableLines = table_lines();

constexpr std::array<NumberRow, kCategoryCount * 100> number_rows() {
    std::array<NumberRow, kCategoryCount * 100> rows{};
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const ConfigItem& item = kItems[i];
        if (category_of(item.identifier) == 3)
            continue;
        NumberRow& row = rows[item.identifier];
        row = judging(item);
        if (has_table_lines(item)) {
            row.lines = kTableLines.data() + table_values_before(i);
            row.index_mask = 0xFF;
            row.count = static_cast<std::uint8_t>(item.value_texts.size());
        } else {
            row.lines = &kFixedLines[i];
            row.count = 1;
        }
    }
    return rows;
}

constexpr auto kNumberRows = number_rows();

// Two bytes are enough: each row judges every low byte as its item does.
constexpr bool rows_judge_as_items_do() {
    for (const ConfigItem& item : kItems) {
        if (category_of(item.identifier) == 3)
            continue;
        for (unsigned low = 0; low < 256; ++low)
            if (kNumberRows[item.identifier].differs_from_default(static_cast<std::uint8_t>(low)) !=
                differs_from_default(item, static_cast<std::uint8_t>(low)))
                return false;
    }
    return true;
}
static_assert(rows_judge_as_items_do());

constexpr std::size_t kNumberRecordSize = kRecordHeadSize + 2;
// The records of one run at most, so its lines fit in one reservation.
constexpr std::size_t kMostRunRecords = ByteSink::kBufferSize / 2 / sizeof(FixedLine::text);

// What a judging conversion must see record by record: a number that
// loses through its line, a high byte, and -p and -u, which judge each other.
struct NumberJudging {
    std::array<std::uint8_t, 32> lows{};  // a bit by low byte
    bool high_byte_judged = false;

    constexpr bool needs_record(std::uint8_t low, std::uint8_t high) const {
        return ((lows[low >> 3] >> (low & 7)) & 1) != 0 || (high != 0 && high_byte_judged);
    }
};

// The line a number item is written as for a low byte, behind its "-".
constexpr std::string_view line_for(const ConfigItem& item, std::size_t position, std::uint8_t low) {
    if (!has_table_lines(item))
        return text_of(kFixedLines[position]);
    return value_table_text(item, number_value(low)).value_or(std::string_view());
}

constexpr std::array<NumberJudging, kCategoryCount * 100> judged_numbers() {
    std::array<NumberJudging, kCategoryCount * 100> rows{};
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const ConfigItem& item = kItems[i];
        if (category_of(item.identifier) == 3 || !item.written)
            continue;
        NumberJudging& row = rows[item.identifier];
        row.high_byte_judged = item.text_form.has_value();
        // -p and -u judge each other, a number from its text with the text.
        const bool always = item.option == OptionKind::p_option || item.option == OptionKind::u_option ||
                            set_from_text(item);
        for (unsigned low = 0; low < 256; ++low) {
            const auto byte = static_cast<std::uint8_t>(low);
            if (always || number_loss(item, line_for(item, i, byte), byte) != NumberLoss::none)
                row.lows[low >> 3] = static_cast<std::uint8_t>(row.lows[low >> 3] | 1u << (low & 7));
        }
    }
    return rows;
}

constexpr auto kJudgedNumbers = judged_numbers();

// Writes the lines of the number records of two data bytes from the start
// of bytes on; returns the bytes they take. Stops at any other record, at a
// value with no line, short of the last kRecordHeadSize + kDataAreaSize
// bytes, which the record reader takes in turn, and, judging, at a record
// the judge must see.
template <class Judge>
std::size_t write_number_run(std::span<const std::uint8_t> bytes, ByteSink& destination) {
    constexpr std::size_t kLeft = kRecordHeadSize + kDataAreaSize;
    if (bytes.size() < kLeft + kNumberRecordSize)
        return 0;
    const std::size_t most = std::min(kMostRunRecords, (bytes.size() - kLeft) / kNumberRecordSize);
    std::uint8_t* const start = destination.reserve(most * sizeof(FixedLine::text));
    if (start == nullptr)
        abort_conversion(kWriteErrorMessage);
    std::uint8_t* out = start;
    std::size_t records = 0;
    for (const std::uint8_t* record = bytes.data(); records < most; ++records, record += kNumberRecordSize) {
        const std::uint16_t identifier = load_u16(record);
        if (identifier >= kNumberRows.size() || load_u16(record + 2) != 2)
            break;
        const NumberRow& row = kNumberRows[identifier];
        const std::uint8_t low = record[kRecordHeadSize];
        if constexpr (Judge::kJudges) {
            if (kJudgedNumbers[identifier].needs_record(low, record[kRecordHeadSize + 1]))
                break;  // judged record by record
        }
        const auto index = static_cast<std::uint8_t>(low & row.index_mask);
        const bool differs = row.differs_from_default(low);
        const bool has_line = index < row.count;
        // Bitwise, so that only the end of the run is a branch to guess.
        if ((row.lines == nullptr) | (differs & !has_line))
            break;  // a string, an invalid identifier, or a value with no text
        const FixedLine& line = row.lines[index * has_line];
        std::memcpy(out, line.text.data(), line.text.size());
        out += line.size * differs;
    }
    destination.commit(static_cast<std::size_t>(out - start));
    return records * kNumberRecordSize;
}

template <class Judge>
void convert_records(ByteSource& source, ByteSink& destination, Judge& judge) {
    RecordReader reader(source);
    OptionLine d_block;
    for (;;) {
        if constexpr (Judge::kJudges)
            judge.start_record();
        const std::size_t run = write_number_run<Judge>(source.buffered(), destination);
        source.skip(run);
        if constexpr (Judge::kJudges) {
            judge.pass(run);
            judge.start_record();
        }
        if (!reader.next_record()) {
            if constexpr (Judge::kJudges)
                judge.finish();
            return;
        }
        const Record& record = reader.record();
        if constexpr (Judge::kJudges)
            judge.pass(kRecordHeadSize + record.length);
        if (has_fixed_line(record)) {
            write_number_record(record, destination, judge);
        } else if (record.category == 3 && record.descriptor->option != OptionKind::d_text) {
            write_string_record(record, destination, judge);
        } else if (differs_from_default(record)) {
            write_table_or_d_line(record, d_block, destination, judge);
        } else if constexpr (Judge::kJudges) {
            // A value-table number or the -D text at its default: no line.
            if (record.category == 3)
                judge.d_text(record, nullptr);
            else
                judge.number(record, {});
        }
    }
}

}  // namespace
}  // namespace optswap
