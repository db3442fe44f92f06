#include "to_text/round_trip.hpp"

#include "to_text/token_end.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <utility>

namespace optswap {

namespace {

// The pieces of a message, one after the other, in one allocation: a file
// may have a finding for every few records.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::string text;
    text.reserve(size);
    for (const std::string_view piece : pieces)
        text += piece;
    return text;
}

// The option an item with a text form is set by, as it is written: "-A",
// "-wamp", "-zC".
std::string option_name(const ConfigItem& item) {
    if (item.option == OptionKind::w_switch)
        return joined({"-w", item.w_name});
    if (item.option == OptionKind::z_string)
        return joined({"-", *item.text_form});
    return joined({"-", std::string_view(&item.letter, 1)});
}

std::string number_loss_message(const ConfigItem& item, std::string_view line, NumberLoss loss, int value) {
    const std::string number = std::to_string(value);
    switch (loss) {
    case NumberLoss::other_value:
        return joined({"-", line, " reads back as ", std::to_string(value_given_by(item, line)), ", not as ", number});
    case NumberLoss::other_switch:
        return joined({"-", line, " sets the first \"", item.w_name, "\" switch when it is read back, not this one"});
    case NumberLoss::no_option:
        return joined({"-", line, " is no option when it is read back: the value ", number, " of ", option_name(item),
                       " is lost"});
    case NumberLoss::none:
        break;
    }
    return {};
}

// What reading a string back does at a byte that ends its token.
std::string_view token_end_effect(char c) {
    switch (c) {
    case ';':
        return "a \";\" starts a comment when it is read back";
    case ' ':
        return "a blank ends the option when it is read back";
    case '\t':
        return "a tab ends the option when it is read back";
    case '\v':
        return "a vertical tab ends the option when it is read back";
    case '\f':
        return "a form feed ends the option when it is read back";
    default:
        return "a line end ends the option when it is read back";
    }
}

// Read back, a string's text runs to the first byte that ends a token,
// and its field keeps all but one byte.
std::size_t stop_of(std::string_view written) { return token_length(written); }
std::size_t room_of(const ConfigItem& item) { return item.length - 1u; }
std::string_view read_back(const ConfigItem& item, std::string_view written) {
    return written.substr(0, std::min(stop_of(written), room_of(item)));
}

// What reading a string's written text back loses, told with the record's text.
std::optional<std::string> string_loss(const ConfigItem& item, std::string_view text, std::string_view written) {
    const std::size_t stop = stop_of(written);
    const std::size_t room = room_of(item);
    if (stop < written.size() && stop <= room)
        return joined({option_name(item), text, ": ", token_end_effect(written[stop])});
    if (written.size() > room) {
        const std::string option = option_name(item);
        return joined({option, text, ": longer than the ", std::to_string(room), " characters ", option, " keeps"});
    }
    if (written.size() < text.size())
        return joined({option_name(item), text, " is written cut at its first \".\""});
    return std::nullopt;
}

std::string_view d_text_loss_effect(DTextLoss loss) {
    switch (loss) {
    case DTextLoss::blank_in_name:
        return "a blank in a name is not written";
    case DTextLoss::blank_after_equals:
        return "a blank right after \"=\" is not written";
    case DTextLoss::backslash:
        return "a \"\\\" is not written";
    case DTextLoss::line_end:
        return "a line end splits the -D line when it is read back";
    case DTextLoss::none:
        break;
    }
    return {};
}

// The number a -j or -g text gives, as the C library reads a decimal integer
// (a text read back holds no white space), stored in 16 bits.
std::uint16_t number_of_text(std::string_view text) {
    return static_cast<std::uint16_t>(std::strtol(std::string(text).c_str(), nullptr, 10));
}

std::string hex_u16(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

void RoundTripJudge::report(FindingCode code, std::string message) {
    report_at(record_offset_, code, std::move(message));
}

void RoundTripJudge::report_at(std::uint64_t offset, FindingCode code, std::string message) {
    findings_.add(Finding{code, offset, std::move(message)});
}

void RoundTripJudge::number(const Record& record, std::string_view line) {
    if (record.data.empty())
        return;  // no value to lose
    const ConfigItem& item = *record.descriptor;
    if (set_from_text(item)) {
        judge_number_from_text(record);
        return;
    }
    const NumberLoss loss = number_loss(item, line, record.data[0]);
    if (loss != NumberLoss::none)
        report(FindingCode::round_trip_loss, number_loss_message(item, line, loss, record.value()));
    else
        judge_high_byte(record);
    judge_p_and_u(record);
}

// Lines give numbers from 0 to 5: a high byte is never read back.
void RoundTripJudge::judge_high_byte(const Record& record) {
    if (record.data.size() < 2 || record.data[1] == 0 || !record.descriptor->text_form)
        return;
    report(FindingCode::round_trip_loss, joined({option_name(*record.descriptor), ": the high byte of its value ",
                                                 hex_u16(load_u16(record.data.data())), " is not kept"}));
}

// A -p line turns -u off when read back: -u, on where its record writes no
// line, is lost when a -p line comes before or after it.
void RoundTripJudge::judge_p_and_u(const Record& record) {
    const ConfigItem& item = *record.descriptor;
    const bool written = differs_from_default(record);
    if (item.option == OptionKind::p_option && written) {
        p_line_written_ = true;
        p_line_offset_ = record_offset_;
        if (u_left_on_)
            report(FindingCode::round_trip_loss, "-p turns -u off when it is read back, which is on before it");
    } else if (item.option == OptionKind::u_option) {
        u_seen_ = true;
        u_left_on_ = !written;
        if (u_left_on_ && p_line_written_)
            report(FindingCode::round_trip_loss,
                   "-u is on, but the -p line before it turns it off when it is read back");
    }
}

void RoundTripJudge::string(const Record& record, const std::string_view* written) {
    const ConfigItem& item = *record.descriptor;
    const std::string_view text = record.text();
    if (written != nullptr) {
        if (std::optional<std::string> loss = string_loss(item, text, *written))
            report(FindingCode::round_trip_loss, std::move(*loss));
    }
    if (item.option == OptionKind::string_and_number)
        judge_text_of_number(item, written == nullptr ? text : read_back(item, *written));
    judge_tail(record);
}

void RoundTripJudge::d_text(const Record& record, const DTextLosses* losses) {
    const std::string_view text = record.text();
    if (losses != nullptr && losses->first != DTextLoss::none) {
        const std::string_view entry = text.substr(losses->entry_start, losses->entry_end - losses->entry_start);
        report(FindingCode::round_trip_loss, joined({"-D", entry, ": ", d_text_loss_effect(losses->first)}));
    } else if (losses != nullptr) {
        // Every -D line read back adds its entry and a ";" behind it, as far
        // as the item has room.
        const bool ended = text.ends_with(kDEntrySeparator);
        if (text.size() > kDTextCapacity)
            report(FindingCode::round_trip_loss,
                   joined({"-D: its text of ", std::to_string(text.size()), " characters is longer than the ",
                           std::to_string(kDTextCapacity), " -D keeps"}));
        else if (!ended && text.size() < kDTextCapacity) {
            const std::size_t last = text.rfind(kDEntrySeparator);
            const std::string_view entry = last == std::string_view::npos ? text : text.substr(last + 1);
            report(FindingCode::round_trip_loss, joined({"-D", entry, ": the last entry is read back ended by \";\""}));
        }
    }
    judge_tail(record);
}

// A string's text ends at its first zero; what follows is not written.
void RoundTripJudge::judge_tail(const Record& record) {
    const std::size_t text = record.text().size();
    if (text >= record.data.size() || !record.descriptor->text_form)
        return;
    // Compared with zeros in one call: most strings have a tail of zeros.
    static constexpr std::array<std::uint8_t, kDataAreaSize> kZeros{};
    const auto tail = record.data.subspan(text + 1);
    if (std::memcmp(tail.data(), kZeros.data(), tail.size()) != 0)
        report(FindingCode::bytes_after_terminator,
               joined({option_name(*record.descriptor),
                       ": the bytes behind its text's terminating zero are not kept"}));
}

RoundTripJudge::NumberFromText& RoundTripJudge::number_from(const ConfigItem& text_item) {
    for (NumberFromText& number : from_text_) {
        if (number.text_item == nullptr)
            number.text_item = &text_item;
        if (number.text_item->identifier == text_item.identifier)
            return number;
    }
    return from_text_.front();  // never reached: one for each text that sets a number
}

// A number -j or -g sets is lost when its text gives it another value: told
// at whichever of the two records comes second.
void RoundTripJudge::judge_number_from_text(const Record& record) {
    NumberFromText& number = number_from(text_setting(*record.descriptor));
    number.number_waiting = true;
    number.number_offset = record_offset_;
    number.number_has_high_byte = record.data.size() >= 2;
    number.number_value = number.number_has_high_byte ? load_u16(record.data.data()) : record.data[0];
    if (number.text_seen)
        judge_waiting_number(number, record_offset_);
}

void RoundTripJudge::judge_text_of_number(const ConfigItem& item, std::string_view kept) {
    NumberFromText& number = number_from(item);
    number.text_seen = true;
    number.given = number_of_text(kept);
    if (number.number_waiting)
        judge_waiting_number(number, record_offset_);
}

void RoundTripJudge::judge_waiting_number(NumberFromText& number, std::uint64_t offset) {
    number.number_waiting = false;
    const std::uint16_t given = number.number_has_high_byte ? number.given : number.given & 0xFF;
    if (given == number.number_value)
        return;
    const auto as_signed = [&](std::uint16_t value) {
        return std::to_string(number.number_has_high_byte ? static_cast<std::int16_t>(value)
                                                          : static_cast<std::int8_t>(value));
    };
    const ConfigItem& text_item = *number.text_item;
    report_at(offset, FindingCode::round_trip_loss,
              joined({"item ", std::to_string(text_item.linked), " takes the value ", as_signed(given), " of -",
                      *text_item.text_form, " when it is read back, not ", as_signed(number.number_value)}));
}

void RoundTripJudge::finish() {
    for (NumberFromText& number : from_text_) {
        if (number.number_waiting && !number.text_seen) {
            number.given = number_of_text(number.text_item->text);
            judge_waiting_number(number, number.number_offset);
        }
    }
    if (p_line_written_ && !u_seen_)
        report_at(p_line_offset_, FindingCode::round_trip_loss,
                  "-p turns -u off when it is read back, which is on where no record sets it");
}

}  // namespace optswap
