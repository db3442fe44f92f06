// What an option works on, and the effects both ways of reading options
// share: the one a character at a time and the one over tokens the source
// holds whole.
#pragma once

#include "config/catalogue.hpp"
#include "config/settings_image.hpp"
#include "to_binary/carried_state.hpp"
#include "to_binary/option_reader.hpp"
#include "to_binary/warnings.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

// The options whose value is the one character behind their letter
// (flags, -M, -m, -f) take it from a table by that character.
using ValueTable = std::array<std::uint8_t, 256>;
inline constexpr std::uint8_t kNoValue = 0xFF;  // the option changes nothing

namespace detail {

// The value of the table entry whose second character each character is
// ("l" of "ml" selects 4), or otherwise.
constexpr ValueTable values_by_letter(const ConfigItem& item, std::uint8_t otherwise) {
    ValueTable values{};
    values.fill(otherwise);
    for (std::size_t value = 0; value < item.value_texts.size(); ++value)
        values[static_cast<unsigned char>(item.value_texts[value][1])] = static_cast<std::uint8_t>(value);
    return values;
}

constexpr ValueTable flag_values(std::uint8_t value) {
    ValueTable values{};
    values.fill(value);
    values['-'] = 0;
    return values;
}

inline constexpr ValueTable kFlagValues = flag_values(1);
inline constexpr ValueTable kFlagTwoValues = flag_values(2);
inline constexpr ValueTable kMValues = values_by_letter(*descriptor(8), kNoValue);
// -f followed by anything but a table entry's letter, or by nothing, means "f+".
inline constexpr ValueTable kFValues =
    values_by_letter(*descriptor(202), values_by_letter(*descriptor(202), kNoValue)['+']);

}  // namespace detail

// Whether an option kind's option is its value alone, and its value table.
constexpr bool has_value_table(OptionKind kind) {
    return kind == OptionKind::flag || kind == OptionKind::flag_two || kind == OptionKind::m_value ||
           kind == OptionKind::f_value;
}

constexpr const ValueTable* values_of(OptionKind kind) {
    switch (kind) {
    case OptionKind::flag: return &detail::kFlagValues;
    case OptionKind::flag_two: return &detail::kFlagTwoValues;
    case OptionKind::m_value: return &detail::kMValues;
    case OptionKind::f_value: return &detail::kFValues;
    default: return nullptr;
    }
}

// Everything an option works on during one text-to-binary run.
struct OptionContext {
    SettingsImage& image;
    Warnings& warnings;
    CarriedState carried = CarriedState();
    int option_char = 0;  // the character after the "-" being handled
};

// The value of a string as the C library's string-to-integer conversion reads it.
constexpr int leading_integer(std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    while (i < text.size() && is_white_space(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');  // at most 9 digits: no overflow
    return negative ? -value : value;
}

// -j and -g: the number item at number_position takes the value of the
// text just stored.
inline void set_number_from_text(SettingsImage& image, std::uint8_t number_position,
                                 std::span<const std::uint8_t> text) {
    image.set_number_at(number_position, static_cast<std::uint16_t>(leading_integer(text)));
}

// After -p has set its flag: -p (p_set) turns the item at u_position off,
// and -p- turns it on again unless a -u came before.
inline void switch_after_p_option(OptionContext& context, bool p_set, std::uint8_t u_position) {
    if (p_set)
        context.image.set_number_at(u_position, 0);
    else if (!context.carried.u_option_seen())
        context.image.set_number_at(u_position, 1);
}

inline void warn_text_too_long(OptionContext& context, std::uint8_t option_char) {
    context.warnings.add(Warning::text_too_long, option_char);
}

inline void warn_invalid_option(OptionContext& context, std::uint8_t option_char) {
    context.warnings.add(Warning::invalid_option, option_char);
}

}  // namespace optswap
