// The option language as tables: one row for each kind of option, saying
// what an option of that kind does, and one row for each option character,
// derived from the catalogue and the kind rows. Reading by characters and
// reading in blocks both apply options through these rows, so each fact
// about an option is written once: in the catalogue, or in its kind's row.
#pragma once

#include "config/catalogue.hpp"
#include "config/settings_image.hpp"
#include "simd/byte_classes.hpp"
#include "to_binary/option_reader.hpp"

#include <array>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace optswap {

// The options whose value is the one byte behind their letter take it from
// a table by that byte.
using ValueTable = std::array<std::uint8_t, 256>;
inline constexpr std::uint8_t kNoValue = 0xFF;  // the option changes nothing

// Which handler applies an option of the kind.
enum class Handler : std::uint8_t {
    value,     // a number from the byte behind the letter: flags, -M, -m, -f
    w_option,  // -w, -w- and -w with a switch's name
    p_or_u,    // -p and -u, which pass on whether a -u came first
    string,    // the rest of the token, as a string; also every invalid option
    d_line,    // -D: the raw rest of its line, appended
};

// What an option does besides storing its number or text.
enum class Rest : std::uint8_t {
    nothing,
    number_from_text,  // -j, -g: the linked number takes the text's value
    p_option,          // switches the linked item
    u_option,          // a later -p- looks back on it
    invalid,           // a character without an option
};

// The families of options for the block reader, which keeps options for
// later and applies them family by family, each by a loop of its own. The
// items a family changes are changed by no other family, so the families
// may take turns in any order.
//
// Messages still come out in file order, as one family alone prints them:
// each family's kept options are applied in file order, a plain option at
// once (before options kept from earlier), and a -D or a token too long to
// keep only after all kept ones. kFamilyRows says what each family may
// report; the block reader checks each family's handler against it.
enum class Family : std::uint8_t {
    plain,     // a value-table option: one number, applied at once
    w_option,  // -w in every form
    p_or_u,    // -p and -u
    roomy,     // a string whose field holds any text a short token can give (a
               // kind row's roomy means: where its item's field is that long)
    warning,   // the other strings and every invalid option: all that may warn
};
inline constexpr std::size_t kFamilies = 5;

// What the options of a family may report besides what they change.
enum class Reports : std::uint8_t {
    nothing,
    classic_messages,  // the warning lines, in the order of their options
    placed_findings,   // findings, each with the place of its option: in any order
};

struct FamilyRow {
    Family family;
    Reports reports;
};

// By Family. A report kept with the place of its option, to be told in
// order later, could come from any family; the classic messages may not.
inline constexpr std::array<FamilyRow, kFamilies> kFamilyRows = {{
    {Family::plain, Reports::nothing},
    {Family::w_option, Reports::nothing},
    {Family::p_or_u, Reports::nothing},
    {Family::roomy, Reports::nothing},
    {Family::warning, Reports::classic_messages},
}};

constexpr const FamilyRow& family_row(Family family) { return kFamilyRows[static_cast<std::size_t>(family)]; }

namespace detail {

// Whether each row of a table by an enumeration sits at its enumerator's place.
template <class Row, std::size_t kRows, class Enumeration>
constexpr bool rows_in_order(const std::array<Row, kRows>& rows, Enumeration Row::*column) {
    for (std::size_t i = 0; i < kRows; ++i)
        if (static_cast<std::size_t>(rows[i].*column) != i)
            return false;
    return true;
}
static_assert(rows_in_order(kFamilyRows, &FamilyRow::family), "one family row for each Family, in its order");

constexpr bool only_the_warning_family_prints() {
    for (const FamilyRow& row : kFamilyRows)
        if (row.reports == Reports::classic_messages && row.family != Family::warning)
            return false;
    return true;
}
static_assert(only_the_warning_family_prints(), "messages keep file order only if one family prints them");

}  // namespace detail

// The value tables, by the byte behind the letter.
enum class Values : std::uint8_t { none, flag, flag_two, m_table, f_table, w_option };

struct KindRow {
    OptionKind kind;
    Handler handler = Handler::string;
    Family family = Family::warning;
    Values values = Values::none;
    std::uint8_t text_start = 0;  // where its string starts in the token (the letter is 0)
    bool letter_names_item = false;  // -z: the byte behind the letter names the string
    Rest rest = Rest::nothing;
};

// One row for each OptionKind, in its order. The kind of no option is the
// invalid option: every character without an option of its own, whose
// token is stored nowhere and warned about.
inline constexpr std::array<KindRow, 13> kKindRows = {{
    {OptionKind::none, Handler::string, Family::warning, Values::none, 0, false, Rest::invalid},
    {OptionKind::flag, Handler::value, Family::plain, Values::flag},
    {OptionKind::flag_two, Handler::value, Family::plain, Values::flag_two},
    {OptionKind::m_value, Handler::value, Family::plain, Values::m_table},
    {OptionKind::f_value, Handler::value, Family::plain, Values::f_table},
    {OptionKind::string, Handler::string, Family::roomy, Values::none, 1},
    {OptionKind::string_and_number, Handler::string, Family::warning, Values::none, 1, false,
     Rest::number_from_text},
    {OptionKind::p_option, Handler::p_or_u, Family::p_or_u, Values::flag, 0, false, Rest::p_option},
    {OptionKind::u_option, Handler::p_or_u, Family::p_or_u, Values::flag, 0, false, Rest::u_option},
    {OptionKind::w_option, Handler::w_option, Family::w_option, Values::w_option},
    // Applied by -w, through its name, never by a letter of its own; its
    // values are by the byte behind the name.
    {OptionKind::w_switch, Handler::w_option, Family::w_option, Values::flag},
    {OptionKind::z_string, Handler::string, Family::roomy, Values::none, 2, true},
    // Read by its line rather than its token: applied before any family.
    {OptionKind::d_text, Handler::d_line, Family::warning},
}};

constexpr const KindRow& kind_row(OptionKind kind) { return kKindRows[static_cast<std::size_t>(kind)]; }

namespace detail {

static_assert(rows_in_order(kKindRows, &KindRow::kind), "one kind row for each OptionKind, in its order");

constexpr ValueTable filled(std::uint8_t value) {
    ValueTable values{};
    values.fill(value);
    return values;
}

}  // namespace detail

// A value table as the spellings it knows: the text behind the letter and
// the value it gives, the first byte of the text deciding; any other byte
// behind the letter gives otherwise. The table and what an option leaves
// unread of its token both come from these.
struct ValueSpelling {
    std::string_view text;  // empty: nothing behind the letter
    std::uint8_t value = 0;
};

struct ValueSpellings {
    std::array<ValueSpelling, 6> known{};
    std::size_t count = 0;
    std::uint8_t otherwise = kNoValue;
    std::array<bool, 256> starts{};  // by byte: whether a spelling's text starts with it

    constexpr ValueSpellings& add(std::string_view text, std::uint8_t value) {
        known[count++] = {text, value};
        if (!text.empty())
            starts[static_cast<unsigned char>(text[0])] = true;
        return *this;
    }
    constexpr std::span<const ValueSpelling> spellings() const { return std::span(known).first(count); }
};

namespace detail {

// "-" gives 0, "+" and anything else value.
constexpr ValueSpellings flag_spellings(std::uint8_t value) {
    ValueSpellings spellings{{}, 0, value};
    return spellings.add("-", 0).add("+", value);
}

// Each table entry's text behind the letter ("l" of "ml" selects 4);
// anything else gives otherwise.
constexpr ValueSpellings spellings_by_letter(OptionKind kind, std::uint8_t otherwise) {
    const ConfigItem& item = first_item_of(kind);
    ValueSpellings spellings{{}, 0, otherwise};
    for (std::size_t value = 0; value < item.value_texts.size(); ++value)
        spellings.add(item.value_texts[value].substr(1), static_cast<std::uint8_t>(value));
    return spellings;
}

// -f followed by anything but a table entry's letter, or by nothing, means "f+".
constexpr ValueSpellings f_spellings() {
    ValueSpellings spellings = spellings_by_letter(OptionKind::f_value, kNoValue);
    for (const ValueSpelling& spelling : spellings.spellings())
        if (spelling.text == "+")
            spellings.otherwise = spelling.value;
    return spellings;
}

// -w: 1 alone, 0 as "-w-"; a name is looked up in the switches.
constexpr ValueSpellings w_spellings() {
    ValueSpellings spellings{};
    return spellings.add("", 1).add("-", 0);
}

// The table looked up by the byte behind the letter, which may end a
// one-letter token: every byte that ends a token counts as its end.
constexpr ValueTable table_of(const ValueSpellings& spellings) {
    ValueTable values = filled(spellings.otherwise);
    for (const ValueSpelling& spelling : spellings.spellings())
        values[spelling.text.empty() ? kEndOfToken : static_cast<unsigned char>(spelling.text[0])] = spelling.value;
    for (unsigned c = 0; c < values.size(); ++c)
        if (ends_token(static_cast<std::uint8_t>(c)))
            values[c] = values[kEndOfToken];
    return values;
}

}  // namespace detail

// By Values.
inline constexpr std::array<ValueSpellings, 6> kValueSpellings = {
    ValueSpellings{},
    detail::flag_spellings(1),
    detail::flag_spellings(2),
    detail::spellings_by_letter(OptionKind::m_value, kNoValue),
    detail::f_spellings(),
    detail::w_spellings(),
};

namespace detail {

constexpr std::array<ValueTable, 6> value_tables() {
    std::array<ValueTable, 6> tables{};
    for (std::size_t i = 0; i < tables.size(); ++i)
        tables[i] = table_of(kValueSpellings[i]);
    return tables;
}

}  // namespace detail

inline constexpr std::array<ValueTable, 6> kValueTables = detail::value_tables();

constexpr const ValueTable& value_table(Values values) { return kValueTables[static_cast<std::size_t>(values)]; }
constexpr const ValueSpellings& value_spellings(Values values) {
    return kValueSpellings[static_cast<std::size_t>(values)];
}

namespace detail {

constexpr std::array<std::array<bool, 256>, 6> read_whole() {
    std::array<std::array<bool, 256>, 6> whole{};
    for (std::size_t values = 0; values < whole.size(); ++values)
        for (unsigned byte = 0; byte < 256; ++byte)
            whole[values][byte] = kValueTables[values][byte] != kNoValue &&
                                  (ends_token(static_cast<std::uint8_t>(byte)) || kValueSpellings[values].starts[byte]);
    return whole;
}

}  // namespace detail

// By Values and the byte behind the letter: whether a token of the letter
// and at most that byte gives a value and leaves nothing of itself unread,
// as most tokens do (see unread_length).
inline constexpr std::array<std::array<bool, 256>, 6> kReadWhole = detail::read_whole();

// How many bytes at the end of rest, the text behind an option's letter (or
// a -w switch's name), the value it selects by its first byte leaves
// unread: none of a spelling the table knows; of another, all behind a
// spelling's first byte, or all of it.
constexpr std::size_t unread_length(const ValueSpellings& spellings, std::span<const std::uint8_t> rest) {
    if (rest.empty())
        return 0;
    if (!spellings.starts[rest[0]])
        return rest.size();
    if (rest.size() == 1)
        return 0;
    for (const ValueSpelling& spelling : spellings.spellings())
        if (std::equal(rest.begin(), rest.end(), spelling.text.begin(), spelling.text.end(),
                       [](std::uint8_t byte, char c) { return byte == static_cast<unsigned char>(c); }))
            return 0;
    return rest.size() - 1;
}

// What a -w switch is set to, by the byte behind its name.
inline constexpr const ValueTable& kWSwitchValues = value_table(kind_row(OptionKind::w_switch).values);
static_assert(kind_row(OptionKind::w_switch).handler == kind_row(OptionKind::w_option).handler &&
                  kind_row(OptionKind::w_switch).family == kind_row(OptionKind::w_option).family,
              "the -w switches are set by -w");


// The longest text a short token gives a string option; tokens up to this
// and its letters are the ones the block reader keeps for later.
inline constexpr std::size_t kLongestShortText = 14;

// Positions in the settings image that take the stores an option aims at
// no item: an option applied without a branch on its kind stores a number
// and a text, and those it does not set go there.
inline constexpr std::uint8_t kNoNumber = SettingsImage::kSpareNumber;
inline constexpr std::uint8_t kNoText = SettingsImage::kSpareText;

// The row of an option character.
struct OptionRow {
    Handler handler = Handler::string;
    Rest rest = Rest::invalid;
    Family family = Family::warning;
    Values values = Values::none;
    std::uint8_t number_position = kNoNumber;  // where its value goes
    std::uint8_t text_position = kNoText;      // its string; 0 for -z, whose letter names it
    std::uint8_t text_start = 0;               // where the string starts in the token
    std::uint8_t if_named_by_letter = 0;       // 0xFF for -z
    std::uint8_t linked_position = kNoNumber;  // -j's, -g's number; what -p switches
    std::uint8_t plain_stores = 0;             // its kPlainStores row
};

namespace detail {

constexpr Family family_of(const ConfigItem& item) {
    const Family family = kind_row(item.option).family;
    return family == Family::roomy && item.length - 1u < kLongestShortText ? Family::warning : family;
}

constexpr OptionRow option_row(const ConfigItem& item) {
    const KindRow& kind = kind_row(item.option);
    const std::uint8_t position = SettingsImage::position_of(item.identifier);
    OptionRow row{kind.handler, kind.rest, family_of(item), kind.values};
    if (kind.values != Values::none)
        row.number_position = position;
    if (kind.text_start != 0) {
        row.text_start = kind.text_start;
        row.text_position = kind.letter_names_item ? 0 : position;
        row.if_named_by_letter = kind.letter_names_item ? 0xFF : 0;
    }
    if (item.linked != 0)
        row.linked_position = SettingsImage::position_of(item.linked);
    return row;
}

// Every character is an invalid option but the letters of the catalogue's
// options; the -w switches are reached through -w, and every -z string
// through the one -z row.
constexpr std::array<OptionRow, 256> letter_rows() {
    std::array<OptionRow, 256> rows{};
    for (const ConfigItem& item : kItems)
        if (item.option != OptionKind::none && item.option != OptionKind::w_switch)
            rows[static_cast<unsigned char>(item.letter)] = option_row(item);
    return rows;
}

constexpr std::size_t count_plain_letters(const std::array<OptionRow, 256>& rows) {
    std::size_t count = 0;
    for (const OptionRow& row : rows)
        count += row.family == Family::plain;
    return count;
}

inline constexpr std::size_t kPlainLetters = count_plain_letters(letter_rows());

}  // namespace detail

// A plain option's store, by the byte behind its letter: its position in
// the low byte, its value in the high one. Row 0, for every other letter,
// and a byte that names no value aim at the spare number: so any option
// can be given to the plain store without a branch.
using PlainStores = std::array<std::array<std::uint16_t, 256>, detail::kPlainLetters + 1>;

namespace detail {

constexpr std::pair<std::array<OptionRow, 256>, PlainStores> rows_and_plain_stores() {
    std::array<OptionRow, 256> rows = letter_rows();
    PlainStores stores{};
    for (auto& row_of_stores : stores)
        row_of_stores.fill(kNoNumber);
    std::uint8_t next = 1;
    for (OptionRow& row : rows) {
        if (row.family != Family::plain)
            continue;
        row.plain_stores = next;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint8_t value = value_table(row.values)[byte];
            if (value != kNoValue)
                stores[next][byte] = static_cast<std::uint16_t>(row.number_position | value << 8);
        }
        ++next;
    }
    return {rows, stores};
}

inline constexpr auto kRowsAndPlainStores = rows_and_plain_stores();

// For each byte, the position of the -z string it names as the letter
// behind "z", or kNoText.
constexpr std::array<std::uint8_t, 256> strings_named_by_letter() {
    std::array<std::uint8_t, 256> positions{};
    positions.fill(kNoText);
    for (const ConfigItem& item : kItems)
        if (kind_row(item.option).letter_names_item)
            positions[static_cast<unsigned char>((*item.text_form)[1])] = SettingsImage::position_of(item.identifier);
    return positions;
}

// Whether the items each family changes are its own: no option of another
// family links to them.
constexpr bool families_change_their_own_items() {
    for (const ConfigItem& item : kItems)
        for (const ConfigItem& other : kItems)
            if (other.linked == item.identifier && item.option != OptionKind::none &&
                family_of(other) != family_of(item))
                return false;
    return true;
}
static_assert(families_change_their_own_items(), "the families may take turns in any order");

}  // namespace detail

inline constexpr const std::array<OptionRow, 256>& kOptionRows = detail::kRowsAndPlainStores.first;
inline constexpr const PlainStores& kPlainStores = detail::kRowsAndPlainStores.second;
inline constexpr std::array<std::uint8_t, 256> kStringsNamedByLetter = detail::strings_named_by_letter();

// Whether an option character has an option of its own.
constexpr bool has_option(std::uint8_t option_char) { return kOptionRows[option_char].rest != Rest::invalid; }

}  // namespace optswap
