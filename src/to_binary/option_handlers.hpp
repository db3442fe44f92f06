// What each kind of option does to the settings image. A handler is given
// the option's whole token, from its letter on, and finds everything else
// in the letter's row; -D, which takes the raw rest of its line, is given
// that text. Reading by characters and reading in blocks call the same
// handlers, so each option's effect is written once, here. Only a handler
// that may warn is given where warnings go (see Family for why); in a run
// that makes findings, each is given where they go, and tells what it
// reads of its token (see option_context.hpp).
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
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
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

// The bytes of a token as a finding quotes them.
inline std::string_view text_of(const std::uint8_t* bytes, std::size_t count) {
    return {reinterpret_cast<const char*>(bytes), count};
}

// A finding's text, from its parts.
inline std::string message_of(std::initializer_list<std::string_view> parts) {
    std::string message;
    for (const std::string_view part : parts)
        message.append(part);
    return message;
}

// The findings of the handlers below. Most options have none; making one
// is kept out of the loops that apply options.
[[gnu::cold, gnu::noinline]] inline void add_ignored(FindingContext& context, const std::uint8_t* token,
                                                     std::size_t length, std::size_t unread) {
    context.add(FindingCode::ignored_characters, token,
                message_of({"\"", text_of(token + length - unread, unread), "\" is ignored after -",
                            text_of(token, length - unread)}));
}

[[gnu::cold, gnu::noinline]] inline void add_no_effect(FindingContext& context, const std::uint8_t* token,
                                                       std::size_t length) {
    context.add(FindingCode::no_effect, token,
                message_of({"-", text_of(token, length), " changes nothing: no value of -", text_of(token, 1),
                            " is \"", text_of(token + 1, length - 1), "\""}));
}

// What the value selected by the byte behind a token's prefix (its letter,
// or "w" and a switch's name) leaves of it unread: none of a spelling the
// value table knows.
inline void report_unread(FindingContext& context, const ValueSpellings& spellings, const std::uint8_t* token,
                          std::size_t prefix, std::size_t length) {
    const std::size_t unread = unread_length(spellings, std::span(token + prefix, length - prefix));
    if (unread > 0) [[unlikely]]
        add_ignored(context, token, length, unread);
}

// What store_value makes of an option whose value is the byte behind its
// letter, as findings: no value at all, or a token it reads only in part.
[[gnu::noinline]] inline void report_value_read(FindingContext& context, const OptionRow& row,
                                                const std::uint8_t* token, std::size_t length) {
    if (value_table(row.values)[token[1]] != kNoValue)
        report_unread(context, value_spellings(row.values), token, 1, length);
    else
        add_no_effect(context, token, length);
}

// Most tokens are told apart from those by two bytes, in the loops that apply options.
inline void report_value(FindingContext& context, const OptionRow& row, const std::uint8_t* token,
                         std::size_t length) {
    if (length > 2 || !kReadWhole[static_cast<std::size_t>(row.values)][token[1]]) [[unlikely]]
        report_value_read(context, row, token, length);
}

// What a plain option that take has applied already found, told later.
inline void report_plain_value(FindingContext& context, const std::uint8_t* token, std::size_t length) {
    report_value(context, kOptionRows[token[0]], token, length);
}

template <class Effects>
inline void set_value_option(Effects& effects, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    store_value(effects.image, row, token);
    if constexpr (Effects::kFindings)
        report_value(effects, row, token, length);
}

// The position of the -w switch a token "w" followed by a name selects, or
// the spare number: only a token of the letter and a whole name can name one.
inline std::uint8_t w_switch_named(const std::uint8_t* token, std::size_t length) {
    const std::uint32_t key = detail::w_name_key(token + 1, kWNameLength);
    return detail::w_switch_position(key) | static_cast<std::uint8_t>(-std::uint8_t{length < 1 + kWNameLength});
}

[[gnu::cold, gnu::noinline]] inline void add_unknown_w_switch(FindingContext& context, const std::uint8_t* token,
                                                              std::size_t length) {
    context.add(FindingCode::unknown_w_switch, token,
                message_of({"unknown -w switch \"", text_of(token + 1, length - 1), "\""}));
}

// A -w switch's name and the byte behind it, as findings: no switch of
// that name, or characters behind what its value reads.
inline void report_w_switch(FindingContext& context, std::uint8_t position, const std::uint8_t* token,
                            std::size_t length) {
    if (position == kNoNumber) [[unlikely]]
        add_unknown_w_switch(context, token, length);
    else
        report_unread(context, value_spellings(kind_row(OptionKind::w_switch).values), token, 1 + kWNameLength,
                      length);
}

// -w alone sets item 207, -w- clears it; -w and a switch's name sets that
// switch by the byte behind the name, as its kind row says.
template <class Effects>
inline void set_w_option(Effects& effects, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    const std::uint8_t value = value_table(row.values)[token[1]];
    if (value != kNoValue) {
        effects.image.set_number_at(row.number_position, value);
        if constexpr (Effects::kFindings)
            report_unread(effects, value_spellings(row.values), token, 1, length);
    } else {
        const std::uint8_t position = w_switch_named(token, length);
        effects.image.set_number_at(position, kWSwitchValues[token[1 + kWNameLength]]);
        if constexpr (Effects::kFindings)
            report_w_switch(effects, position, token, length);
    }
}

// -p and -u are flags. -p then turns the linked item off; -p- turns it on
// again unless a -u came before.
template <class Effects>
inline void set_p_or_u_option(Effects& effects, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    const std::uint8_t value = value_table(row.values)[token[1]];
    effects.image.set_number_at(row.number_position, value);
    if (row.rest == Rest::u_option)
        effects.carried.note_u_option();
    else if (value != 0)
        effects.image.set_number_at(row.linked_position, 0);
    else if (!effects.carried.u_option_seen())
        effects.image.set_number_at(row.linked_position, 1);
    if constexpr (Effects::kFindings)
        report_value(effects, row, token, length);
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

// A string option whose text goes to the spare text is a -z whose letter
// names no string (an invalid option's is warned about already).
[[gnu::cold, gnu::noinline]] inline void add_unknown_z_string(FindingContext& context, const std::uint8_t* token,
                                                              std::size_t length) {
    context.add(FindingCode::unknown_z_string, token,
                length < 2 ? message_of({"-", text_of(token, 1), " names no string"})
                           : message_of({"unknown -", text_of(token, 1), " string \"", text_of(token + 1, 1), "\""}));
}

inline void report_string(FindingContext& context, const OptionRow& row, const std::uint8_t* token,
                          std::size_t length) {
    if (text_position_of(row, token) == kNoText && row.rest != Rest::invalid) [[unlikely]]
        add_unknown_z_string(context, token, length);
}

// The rest of the token from the row's text start is the item's string, cut
// to its field with a warning; -j and -g give its value to their number too,
// as the field now holds it. An invalid option stores its token nowhere and
// is warned about.
template <class Context>
inline void store_string_option(Context& context, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    const std::uint8_t* const text = token + row.text_start;
    const std::size_t text_length = text_length_of(row, length);
    const std::size_t kept = context.image.set_text_at(text_position_of(row, token), text, text_length);
    if (kept < text_length)  // never for the spare text, which holds any token
        warn(context, Warning::text_too_long, token[0], token);
    if (row.rest == Rest::number_from_text)
        context.image.set_number_at(row.linked_position,
                                    static_cast<std::uint16_t>(leading_integer({text, kept})));
    else if (row.rest == Rest::invalid)
        warn(context, Warning::invalid_option, token[0], token);
    if constexpr (Context::kFindings)
        report_string(context, row, token, length);
}

// The string of a token whose text its field holds whole, as every string
// of the roomy family does in a short token: nothing to warn about.
template <class Effects>
inline void store_short_string(Effects& effects, const std::uint8_t* token, std::size_t length) {
    const OptionRow& row = kOptionRows[token[0]];
    effects.image.set_text_at(text_position_of(row, token), token + row.text_start, text_length_of(row, length));
    if constexpr (Effects::kFindings)
        report_string(effects, row, token, length);
}

// What a handler may report, as told by what it is given: only one given
// where warnings go can print them, and one given where findings go keeps
// each with the place of its option.
template <class... Parameters>
constexpr Reports reports_of(void (*)(Parameters...)) {
    constexpr bool given_findings = (std::is_same_v<std::remove_cvref_t<Parameters>, FindingContext> || ...);
    constexpr bool given_warnings =
        (std::is_same_v<std::remove_cvref_t<Parameters>, OptionContext> || ...) ||
        (std::is_same_v<std::remove_cvref_t<Parameters>, Warnings> || ...);
    return given_findings ? Reports::placed_findings
           : given_warnings ? Reports::classic_messages
                            : Reports::nothing;
}

// Whether a family's options may be applied by the handler: it reports
// nothing the family may not.
template <Family kFamily, auto kHandler>
constexpr bool reports_as_its_family() {
    return reports_of(kHandler) == Reports::nothing || reports_of(kHandler) == Reports::placed_findings ||
           reports_of(kHandler) == family_row(kFamily).reports;
}

template <class Context>
using TokenHandler = void (*)(Context& context, const std::uint8_t* token, std::size_t length);

// A handler given only what options change, as a TokenHandler.
template <class Context, auto kHandler>
inline void given_context(Context& context, const std::uint8_t* token, std::size_t length) {
    kHandler(context, token, length);
}

// By Handler, for every handler that takes a token.
template <class Context>
inline constexpr std::array<TokenHandler<Context>, 4> kTokenHandlers = {
    given_context<Context, set_value_option<QuietContext<Context>>>,
    given_context<Context, set_w_option<QuietContext<Context>>>,
    given_context<Context, set_p_or_u_option<QuietContext<Context>>>,
    store_string_option<Context>,
};
static_assert(static_cast<std::size_t>(Handler::d_line) == kTokenHandlers<OptionContext>.size(),
              "-D alone takes a line");

// Applies the option of a token (not -D's) by its letter's handler.
template <class Context>
inline void apply_token(Context& context, const std::uint8_t* token, std::size_t length) {
    kTokenHandlers<Context>[static_cast<std::size_t>(kOptionRows[token[0]].handler)](context, token, length);
}

// A -D value holding " -D" is two defines meant on one line; only the part
// the item has room for is looked at.
[[gnu::cold, gnu::noinline]] inline void add_define_holds_define(FindingContext& context, const std::uint8_t* text,
                                                                 const std::uint8_t* blank) {
    context.add(FindingCode::define_holds_define, text - 1,
                message_of({"-D takes the rest of its line: its value holds \"", text_of(blank, 3), "\""}));
}

inline void report_d_text(FindingContext& context, const std::uint8_t* text, std::size_t length) {
    if (length < 3)
        return;
    // A "-" with a byte before it and one behind it.
    const std::uint8_t* const last = text + std::min(length, kDTextCapacity) - 1;
    for (const std::uint8_t* dash = text + 1; (dash = std::find(dash, last, '-')) != last; ++dash)
        if (dash[1] == kDTextItem.letter && is_white_space(dash[-1]))
            return add_define_holds_define(context, text, dash - 1);
}

// -D: appends the raw rest of its line, the length bytes from text (blanks
// and ";" included; its letter stands just before them), and a ";" after
// it, to the -D text of item 307. Text that no longer fits is lost, with a
// warning; once the item is full every later -D stores nothing. At most
// what the item has room for is read from text.
template <class Context>
inline void add_d_option(Context& context, const std::uint8_t* text, std::size_t length) {
    if constexpr (Context::kFindings)
        report_d_text(context, text, length);
    const std::size_t first = context.carried.d_text_length();
    if (first == kDTextCapacity) {  // as most -D lines of a long file find it
        if (length > 0)
            warn(context, Warning::text_too_long, kDTextItem.letter, text - 1);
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
            warn(context, Warning::text_too_long, kDTextItem.letter, text - 1);
    }
    context.carried.set_d_text_length(end);
}

}  // namespace optswap
