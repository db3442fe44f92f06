// What a record's option line carries back when it is read: the losses of a
// round trip through the option file, told as findings by the writer of the
// line, which alone knows what it wrote.
#pragma once

#include "config/catalogue.hpp"
#include "findings/finding.hpp"
#include "to_text/d_block.hpp"
#include "to_text/record_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace optswap {

// The classic conversion judges nothing.
struct Unjudged {
    static constexpr bool kJudges = false;
};

namespace detail {

inline constexpr std::uint8_t kNoText = 0xFF;

// Kept as positions, not pointers: comparing pointers is not a constant
// expression in every build.
constexpr std::array<std::uint8_t, kItems.size()> text_settings() {
    std::array<std::uint8_t, kItems.size()> settings{};
    settings.fill(kNoText);
    for (std::size_t position = 0; position < kItems.size(); ++position)
        if (kItems[position].option == OptionKind::string_and_number)
            settings[*item_position(kItems[position].linked)] = static_cast<std::uint8_t>(position);
    return settings;
}

// By catalogue position, asked for every number record judged.
inline constexpr auto kTextSettings = text_settings();

}  // namespace detail

// Whether a number takes its value from a string item's text when read
// back: -j and -g set items 208 and 209.
constexpr bool set_from_text(const ConfigItem& number) {
    return detail::kTextSettings[*item_position(number.identifier)] != detail::kNoText;
}

// The string item whose text sets a number set_from_text.
constexpr const ConfigItem& text_setting(const ConfigItem& number) {
    return kItems[detail::kTextSettings[*item_position(number.identifier)]];
}

// How many numbers are set from a text.
constexpr std::size_t numbers_set_from_text() {
    std::size_t count = 0;
    for (const ConfigItem& item : kItems)
        count += item.option == OptionKind::string_and_number;
    return count;
}

// The value a number item's line gives it when read back; line is the text
// behind its "-". A value table's entry gives its own value, a line ending
// in "-" gives 0, any other 1, or 2 for an option that sets two.
constexpr int value_given_by(const ConfigItem& item, std::string_view line) {
    for (std::size_t value = 0; value < item.value_texts.size(); ++value)
        if (item.value_texts[value] == line)
            return static_cast<int>(value);
    if (line.ends_with('-'))
        return 0;
    return item.option == OptionKind::flag_two ? 2 : 1;
}

// What a number record loses through its line.
enum class NumberLoss : std::uint8_t {
    none,
    other_value,   // the line gives the item another value
    other_switch,  // the line's -w name reaches another switch first
    no_option,     // the line is no option at all ("-2")
};

// The loss of a number item's record by its low byte, line the text behind
// the "-" of the line written for it (empty where none is). A number set
// from another item's text is judged with that text, not here; an item
// without a text form has no line to judge.
constexpr NumberLoss number_loss(const ConfigItem& item, std::string_view line, std::uint8_t low) {
    if (!item.text_form || !differs_from_default(item, low))
        return NumberLoss::none;
    if (item.option == OptionKind::w_switch && find_w_name(item.w_name)->identifier != item.identifier)
        return NumberLoss::other_switch;
    if (line.empty() || line.front() != item.letter)
        return NumberLoss::no_option;
    return value_given_by(item, line) != number_value(low) ? NumberLoss::other_value : NumberLoss::none;
}

// Judges each record as its line is written, in the order of the records,
// and hands a finding for each loss to findings, with the offset of the
// record's first byte. The first record follows the header. Of two records
// that judge each other (-p and -u, a -j text and its number) the second
// tells; a -j number whose text has no record is told at the end record,
// with its own record's offset.
class RoundTripJudge {
public:
    static constexpr bool kJudges = true;

    explicit RoundTripJudge(FindingSink& findings) : findings_(findings) {}

    // The record read next starts where the last one ended.
    void start_record() { record_offset_ = next_offset_; }
    // The bytes of records read since.
    void pass(std::size_t bytes) { next_offset_ += bytes; }
    std::uint64_t record_offset() const { return record_offset_; }

    // A number record, written as the text line behind its "-" (empty when
    // no line is written).
    void number(const Record& record, std::string_view line);
    // A string record but -D's, written as the option's text and written
    // (cut where the writer cuts it), or not at all when written is nullptr.
    void string(const Record& record, const std::string_view* written);
    // The -D record, with what its block lost, or nullptr when no block is written.
    void d_text(const Record& record, const DTextLosses* losses);
    // At the end record: a number whose text had no record takes the
    // text's initial value, and -u without a record is on.
    void finish();

private:
    // A number -j or -g sets, and the value the last record of its text gives it.
    struct NumberFromText {
        const ConfigItem* text_item = nullptr;
        bool text_seen = false;
        std::uint16_t given = 0;
        // The number's record, until the text's comes.
        bool number_waiting = false;
        std::uint64_t number_offset = 0;
        std::uint16_t number_value = 0;
        bool number_has_high_byte = false;
    };

    void report(FindingCode code, std::string message);
    void report_at(std::uint64_t offset, FindingCode code, std::string message);
    void judge_number_from_text(const Record& record);
    void judge_text_of_number(const ConfigItem& item, std::string_view kept);
    void judge_waiting_number(NumberFromText& number, std::uint64_t offset);
    NumberFromText& number_from(const ConfigItem& text_item);
    void judge_high_byte(const Record& record);
    void judge_p_and_u(const Record& record);
    void judge_tail(const Record& record);

    FindingSink& findings_;
    std::uint64_t record_offset_ = 0;
    std::uint64_t next_offset_ = kHeaderSize;
    bool p_line_written_ = false;  // a -p line turns -u off when read back
    std::uint64_t p_line_offset_ = 0;
    bool u_seen_ = false;          // a -u record, which says whether -u is on
    bool u_left_on_ = false;       // the last -u record is on, written as no line
    std::array<NumberFromText, numbers_set_from_text()> from_text_{};
};

}  // namespace optswap
