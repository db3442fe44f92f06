// What each kind of option does to the settings image. A handler is given
// the option's whole token, from its letter on, and finds everything else
// in the letter's row; -D, which takes the raw rest of its line, is given
// that text. Reading by characters and reading in blocks call the same
// handlers, so each option's effect is written once, here. Only a handler
// that may warn is given where warnings go (see Family for why).
//
// A token of length bytes (0 for a "-" alone) is followed by a byte that
// ends it, and kShortTextReach bytes from its start and from the start of
// its text are readable. It is at most kLongestToken bytes: a longer one is
// given cut to that, which still tells that its text is too long for any field.
#pragma once

#include "config/catalogue.hpp"
#include "config/settings_image.hpp"
#include "simd/byte_classes.hpp"
#include "to_binary/option_context.hpp"
#include "to_binary/option_reader.hpp"
#include "to_binary/option_rows.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace optswap {

inline constexpr std::size_t kLongestToken = SettingsImage::kSpareTextRoom;

namespace detail {

// Whether a token cut to kLongestToken still holds more text than the
// field of its string keeps.
constexpr bool cut_tokens_still_too_long() {
    for (const ConfigItem& item : kItems) {
        const KindRow& kind = kind_row(item.option);
        if (kind.handler == Handler::string && kind.text_start != 0 &&
            item.length - 1u >= kLongestToken - kind.text_start)
            return false;
    }
    return true;
}
static_assert(cut_tokens_still_too_long());

}  // namespace detail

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

// Flags, -M, -m and -f: the value the byte behind the letter selects. Any
// other option may be given here too: its store goes to the spare number.
inline void store_value(SettingsImage& image, const OptionRow& row, const std::uint8_t* token) {
    const std::uint16_t store = kPlainStores[row.plain_stores][token[1]];
    image.set_number_at(static_cast<std::uint8_t>(store), store >> 8);
}

inline void set_value_option(OptionEffects& effects, const std::uint8_t* token, std::size_t) {
    store_value(effects.image, kOptionRows[token[0]], token);
}

// The position of the -w switch a token "w" followed by a name selects, or
// the spare number: only a token of the letter and a whole name can name one.
inline std::uint8_t w_switch_named(const std::uint8_t* token, std::size_t length) {
    const std::uint32_t key = detail::w_name_key(token + 1, kWNameLength);
    return detail::w_switch_position(key) | static_cast<std::uint8_t>(-std::uint8_t{length < 1 + kWNameLength});
}

// -w alone sets item 207, -w- clears it; -w and a switch's name sets that
// switch by the byte behind the name, as its kind row says.
inline void set_w_option(OptionEffects& effects, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    const std::uint8_t value = value_table(row.values)[token[1]];
    if (value != kNoValue)
        effects.image.set_number_at(row.number_position, value);
    else
        effects.image.set_number_at(w_switch_named(token, length), kWSwitchValues[token[1 + kWNameLength]]);
}

// -p and -u are flags. -p then turns the linked item off; -p- turns it on
// again unless a -u came before.
inline void set_p_or_u_option(OptionEffects& effects, const std::uint8_t* token, std::size_t) {
    const OptionRow& row = kOptionRows[token[0]];
    const std::uint8_t value = value_table(row.values)[token[1]];
    effects.image.set_number_at(row.number_position, value);
    if (row.rest == Rest::u_option)
        effects.carried.note_u_option();
    else if (value != 0)
        effects.image.set_number_at(row.linked_position, 0);
    else if (!effects.carried.u_option_seen())
        effects.image.set_number_at(row.linked_position, 1);
}

// Where a string option's text goes, without a branch on it: -z's letter
// names its string, and the text of an invalid option goes to the spare text.
inline std::uint8_t text_position_of(const OptionRow& row, const std::uint8_t* token) {
    return row.text_position | (kStringsNamedByLetter[token[1]] & row.if_named_by_letter);
}

// How much of a token of length bytes is its text: none of "-z" alone.
inline std::size_t text_length_of(const OptionRow& row, std::size_t length) {
    return length - std::min<std::size_t>(length, row.text_start);
}

// The rest of the token from the row's text start is the item's string, cut
// to its field with a warning; -j and -g give its value to their number too,
// as the field now holds it. An invalid option stores its token nowhere and
// is warned about.
inline void store_string_option(OptionContext& context, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    const std::uint8_t* const text = token + row.text_start;
    const std::size_t text_length = text_length_of(row, length);
    const std::size_t kept = context.image.set_text_at(text_position_of(row, token), text, text_length);
    if (kept < text_length)  // never for the spare text, which holds any token
        warn_text_too_long(context, token[0]);
    if (row.rest == Rest::number_from_text)
        context.image.set_number_at(row.linked_position,
                                    static_cast<std::uint16_t>(leading_integer({text, kept})));
    else if (row.rest == Rest::invalid)
        warn_invalid_option(context, token[0]);
}

// The string of a token whose text its field holds whole, as every string
// of the roomy family does in a short token: nothing to warn about.
inline void store_short_string(OptionEffects& effects, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    effects.image.set_text_at(text_position_of(row, token), token + row.text_start, text_length_of(row, length));
}

// What a handler may report, as told by what it is given: only one given
// where warnings go can print them.
template <class... Parameters>
constexpr Reports reports_of(void (*)(Parameters...)) {
    constexpr bool given_warnings =
        (std::is_same_v<std::remove_cvref_t<Parameters>, OptionContext> || ...) ||
        (std::is_same_v<std::remove_cvref_t<Parameters>, Warnings> || ...);
    return given_warnings ? Reports::classic_messages : Reports::nothing;
}

// Whether a family's options may be applied by the handler: it reports
// nothing the family may not.
template <Family kFamily, auto kHandler>
constexpr bool reports_as_its_family() {
    return reports_of(kHandler) == Reports::nothing || reports_of(kHandler) == family_row(kFamily).reports;
}

using TokenHandler = void (*)(OptionContext& context, const std::uint8_t* token, std::size_t length);

// A handler given only what options change, as a TokenHandler.
template <auto kHandler>
void given_context(OptionContext& context, const std::uint8_t* token, std::size_t length) {
    kHandler(context, token, length);
}

// By Handler, for every handler that takes a token.
inline constexpr std::array<TokenHandler, 4> kTokenHandlers = {
    given_context<set_value_option>,
    given_context<set_w_option>,
    given_context<set_p_or_u_option>,
    store_string_option,
};
static_assert(static_cast<std::size_t>(Handler::d_line) == kTokenHandlers.size(), "-D alone takes a line");

// Applies the option of a token (not -D's) by its letter's handler.
inline void apply_token(OptionContext& context, const std::uint8_t* token, std::size_t length) {
    kTokenHandlers[static_cast<std::size_t>(kOptionRows[token[0]].handler)](context, token, length);
}

// -D: appends the raw rest of its line, the length bytes from text (blanks
// and ";" included), and a ";" after it, to the -D text of item 307. Text
// that no longer fits is lost, with a warning; once the item is full every
// later -D stores nothing. At most what the item has room for is read from
// text.
inline void add_d_option(OptionContext& context, const std::uint8_t* text, std::size_t length) {
    const std::size_t first = context.carried.d_text_length();
    if (first == kDTextCapacity) {  // as most -D lines of a long file find it
        if (length > 0)
            warn_text_too_long(context, kDTextItem.letter);
        return;
    }
    const std::span<std::uint8_t> field = context.image.field(kDTextItem.identifier);
    const std::size_t stored = std::min(length, kDTextCapacity - first);
    std::copy_n(text, stored, field.data() + first);
    std::size_t end = first + stored;
    if (end < kDTextCapacity) {
        field[end++] = kDEntrySeparator;
        field[end] = 0;
        context.image.mark_changed(kDTextItem.identifier, end + 1);
    } else {
        if (stored > 0)
            context.image.mark_changed(kDTextItem.identifier, end);
        if (stored < length)
            warn_text_too_long(context, kDTextItem.letter);
    }
    context.carried.set_d_text_length(end);
}

}  // namespace optswap
