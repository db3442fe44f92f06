// The item catalogue: every valid configuration item with its record length,
// initial value, emission default and option text form, in identifier order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace optswap {

// How an option in an option file sets an item; what each kind does is its
// row of the option language (to_binary/option_rows.hpp). An item's option
// letter is the first character of its text form, or its own column for the
// value-table items.
enum class OptionKind : std::uint8_t {
    none,             // no option sets the item
    flag,             // "-" behind the letter gives 0, anything else 1
    flag_two,         // "-" gives 0, anything else 2
    m_value,          // the -m table entry named by the next letter; others change nothing
    f_value,          // the -f table entry named by the next character; others give "f+"
    string,           // the rest of the token, as a string
    string_and_number,  // a string, and its decimal value into another item
    p_option,         // a flag that also switches another item (-p and -u)
    u_option,         // a flag that later -p- options look back on
    w_option,         // -w alone, -w-, or -w followed by a switch's name
    w_switch,         // a -w switch, reached through its name
    z_string,         // -z and a second letter naming the string
    d_text,           // -D: the raw rest of the line, appended
};

struct ConfigItem {
    std::uint16_t identifier;
    bool written;            // one of the 90 items a written file holds
    std::uint16_t length;    // data bytes in its record: 2, or a string's field size
    // Initial value of a text-to-binary run; for items with a text form also
    // the emission default the binary-to-text direction compares against.
    std::int16_t number;     // categories 0 to 2
    std::string_view text;   // category 3
    // Option text for the item; empty for the three value-table items, none
    // for items that are never written to an option file.
    std::optional<std::string_view> text_form;
    std::string_view w_name;  // category 1: the name that follows "-w"
    OptionKind option = OptionKind::none;
    char letter = '\0';      // the character after the "-" of the item's option
    // The value-table items: the option text of each value, from 0.
    std::span<const std::string_view> value_texts = {};
    // string_and_number: the number item; p_option: the item it switches.
    std::uint16_t linked = 0;
    bool cut_at_first_dot = false;  // the option line ends before the string's first "."
};

inline constexpr int kCategoryCount = 4;
inline constexpr std::array<std::size_t, kCategoryCount> kDescriptorCounts = {15, 33, 27, 18};

constexpr int category_of(std::uint16_t identifier) { return identifier / 100; }

// The value tables: the option text of items 8, 200 and 202 by value.
inline constexpr std::array<std::string_view, 6> kMTable = {"mt", "ms", "mm", "mc", "ml", "mh"};
inline constexpr std::array<std::string_view, 3> kFTable = {"f-", "f+", "f87"};
// "-2" is written for value 2, yet only -1 and -1- are read back: "2" is no
// option letter, so -2 draws the invalid-option warning.
inline constexpr std::array<std::string_view, 3> kOneTable = {"", "1", "2"};

namespace detail {

constexpr ConfigItem unwritten(std::uint16_t id) { return {id, false, 0, 0, {}, {}, {}}; }

// A number no option sets (or only another item's option), never written as text.
constexpr ConfigItem number(std::uint16_t id, std::int16_t initial) {
    return {id, true, 2, initial, {}, {}, {}};
}

// A number set by the option its text form starts with.
constexpr ConfigItem number(std::uint16_t id, std::int16_t initial, std::string_view text_form,
                            OptionKind option = OptionKind::flag, std::uint16_t linked = 0) {
    return {id, true, 2, initial, {}, text_form, {}, option, text_form[0], {}, linked};
}

constexpr ConfigItem value_table(std::uint16_t id, std::int16_t initial, char letter,
                                 OptionKind option, std::span<const std::string_view> texts) {
    return {id, true, 2, initial, {}, "", {}, option, letter, texts};
}

constexpr ConfigItem w_switch(std::uint16_t id, std::string_view name, std::int16_t initial,
                              std::string_view text_form) {
    return {id, true, 2, initial, {}, text_form, name, OptionKind::w_switch, 'w'};
}

constexpr ConfigItem string(std::uint16_t id, std::uint16_t length, std::string_view initial,
                            std::string_view text_form, OptionKind option = OptionKind::string,
                            std::uint16_t linked = 0) {
    return {id, true, length, 0, initial, text_form, {}, option, text_form[0], {}, linked};
}

constexpr ConfigItem unset_string(std::uint16_t id, std::uint16_t length) {
    return {id, true, length, 0, "", {}, {}};
}

constexpr ConfigItem string_cut_at_dot(std::uint16_t id, std::uint16_t length,
                                       std::string_view text_form) {
    ConfigItem item = string(id, length, "", text_form);
    item.cut_at_first_dot = true;
    return item;
}

}  // namespace detail

// clang-format off
inline constexpr std::array<ConfigItem, 93> kItems = {{
    // Category 0
    detail::unwritten(0),
    detail::number(1, 0),       detail::number(2, 1),       detail::number(3, 2),
    detail::number(4, 0, "M", OptionKind::flag_two),
    detail::number(5, 0),       detail::number(6, 0),       detail::number(7, 0),
    detail::value_table(8, 1, 'm', OptionKind::m_value, kMTable),
    detail::number(9, 0),       detail::number(10, 0),
    detail::unwritten(11),      detail::unwritten(12),
    detail::number(13, 1),      detail::number(14, 0),
    // Category 1: the -w switches. "pro" and "mlt" name two switches each; a
    // name reaches only the first, so 129 and 131 are never set from text.
    // Both "mlt" switches are written "mlt-" whatever their value.
    detail::w_switch(100, "str", 1, "str-"), detail::w_switch(101, "amp", 0, "amp+"),
    detail::w_switch(102, "rpt", 1, "rpt-"), detail::w_switch(103, "apt", 1, "apt-"),
    detail::w_switch(104, "cpt", 1, "cpt-"), detail::w_switch(105, "rng", 1, "rng-"),
    detail::w_switch(106, "zst", 1, "zst-"), detail::w_switch(107, "cln", 0, "cln+"),
    detail::w_switch(108, "def", 1, "def-"), detail::w_switch(109, "aus", 1, "aus-"),
    detail::w_switch(110, "use", 0, "use+"), detail::w_switch(111, "voi", 1, "voi-"),
    detail::w_switch(112, "ret", 1, "ret-"), detail::w_switch(113, "rvl", 1, "rvl-"),
    detail::w_switch(114, "sus", 1, "sus-"), detail::w_switch(115, "sig", 0, "sig+"),
    detail::w_switch(116, "rch", 1, "rch-"), detail::w_switch(117, "eff", 1, "eff-"),
    detail::w_switch(118, "par", 1, "par-"), detail::w_switch(119, "amb", 0, "amb+"),
    detail::w_switch(120, "pia", 1, "pia-"), detail::w_switch(121, "stv", 0, "stv+"),
    detail::w_switch(122, "stu", 1, "stu-"), detail::w_switch(123, "asm", 0, "asm+"),
    detail::w_switch(124, "dup", 1, "dup-"), detail::w_switch(125, "asc", 1, "asc-"),
    detail::w_switch(126, "pro", 0, "pro+"), detail::w_switch(127, "nod", 0, "nod+"),
    detail::w_switch(128, "ucp", 0, "ucp+"), detail::w_switch(129, "pro", 0, "pro+"),
    detail::w_switch(130, "mlt", 0, "mlt-"), detail::w_switch(131, "mlt", 0, "mlt-"),
    detail::w_switch(132, "stk", 1, "stk-"),
    // Category 2
    detail::value_table(200, 0, '1', OptionKind::flag, kOneTable),
    detail::number(201, 0, "a"),
    detail::value_table(202, 1, 'f', OptionKind::f_value, kFTable),
    detail::number(203, 0, "A"),  detail::number(204, 0, "K"),  detail::number(205, 0, "C"),
    detail::number(206, 1, "H-"),
    detail::number(207, 0, "w", OptionKind::w_option),
    detail::number(208, 25),      detail::number(209, 0),       detail::number(210, 32),
    detail::number(211, 0, "c"),  detail::number(212, 0),       detail::number(213, 0, "N"),
    detail::number(214, 0, "v"),  detail::number(215, 0, "y"),  detail::number(216, 0, "G"),
    detail::number(217, 0, "O"),  detail::number(218, 0, "Z"),
    // -p turns item 226 off; -p- turns it back on unless a -u came before.
    detail::number(219, 0, "p", OptionKind::p_option, 226),
    detail::number(220, 0, "k"),  detail::number(221, 1, "r-"), detail::number(222, 0, "d"),
    detail::number(223, 0, "S"),  detail::number(224, 0),       detail::number(225, 0, "B"),
    detail::number(226, 1, "u-", OptionKind::u_option),
    // Category 3: zero-terminated strings in fixed fields
    detail::string(300, 68, "", "n"),    detail::string(301, 68, "", "I"),
    detail::string(302, 68, "", "L"),
    detail::string_cut_at_dot(303, 80, "e"),  // the output name, written without its extension
    detail::string(304, 10, "32", "i"),  // item 210 keeps its 32 whatever -i says
    // -j and -g also set the numbers 208 and 209 from their text.
    detail::string(305, 10, "25", "j", OptionKind::string_and_number, 208),
    detail::string(306, 10, "0", "g", OptionKind::string_and_number, 209),
    detail::string(307, 127, "", "D", OptionKind::d_text),
    detail::string(308, 30, "*", "zC", OptionKind::z_string),
    detail::string(309, 30, "*", "zP", OptionKind::z_string),
    detail::string(310, 30, "*", "zA", OptionKind::z_string),
    detail::string(311, 30, "*", "zT", OptionKind::z_string),
    detail::string(312, 30, "*", "zG", OptionKind::z_string),
    detail::string(313, 30, "*", "zR", OptionKind::z_string),
    detail::string(314, 30, "*", "zD", OptionKind::z_string),
    detail::string(315, 30, "*", "zS", OptionKind::z_string),
    detail::string(316, 30, "*", "zB", OptionKind::z_string),
    detail::unset_string(317, 127),
}};
// clang-format on

namespace detail {

inline constexpr std::uint8_t kNoPosition = 0xFF;

// The kItems position of every identifier a category can hold, or
// kNoPosition: looking an identifier up here spares the reader of a large
// file two divisions and a loop for every record.
constexpr std::array<std::uint8_t, kCategoryCount * 100> positions_by_identifier() {
    std::array<std::uint8_t, kCategoryCount * 100> positions{};
    std::size_t position = 0;
    for (std::size_t category = 0; category < kCategoryCount; ++category)
        for (std::size_t index = 0; index < 100; ++index)
            positions[category * 100 + index] = index < kDescriptorCounts[category]
                                                     ? static_cast<std::uint8_t>(position++)
                                                     : kNoPosition;
    return positions;
}

inline constexpr auto kPositionsByIdentifier = positions_by_identifier();

}  // namespace detail

// Position of an item in kItems, or nothing for an identifier outside the valid ranges.
constexpr std::optional<std::size_t> item_position(std::uint16_t identifier) {
    if (identifier >= detail::kPositionsByIdentifier.size() ||
        detail::kPositionsByIdentifier[identifier] == detail::kNoPosition)
        return std::nullopt;
    return detail::kPositionsByIdentifier[identifier];
}

// The first item an option of the kind sets (the only one, but for flags).
constexpr const ConfigItem& first_item_of(OptionKind kind) {
    for (const ConfigItem& item : kItems)
        if (item.option == kind)
            return item;
    return kItems[0];  // never reached for a kind the catalogue has
}

// The item -D sets, and the most characters of -D text it holds: its field
// less the terminator. Its text is a list of entries, each ended by the
// separator: every -D option adds one, and each is written as a -D line.
inline constexpr const ConfigItem& kDTextItem = first_item_of(OptionKind::d_text);
inline constexpr std::size_t kDTextCapacity = kDTextItem.length - 1;
inline constexpr char kDEntrySeparator = ';';

// The catalogue row of a valid identifier, or nullptr for an invalid one.
constexpr const ConfigItem* descriptor(std::uint16_t identifier) {
    const auto position = item_position(identifier);
    return position ? &kItems[*position] : nullptr;
}

// Every -w name has this many characters.
inline constexpr std::size_t kWNameLength = 3;

namespace detail {

// A name of length characters (at most kWNameLength) and its length,
// packed into one number: the characters from the low byte up, the length
// in the high one.
template <class Char>
constexpr std::uint32_t w_name_key(const Char* name, std::size_t length) {
    static_assert(kWNameLength < sizeof(std::uint32_t));
    std::uint32_t key = static_cast<std::uint32_t>(length) << 24;
    for (std::size_t i = 0; i < length; ++i)
        key |= std::uint32_t{static_cast<unsigned char>(name[i])} << (8 * i);
    return key;
}

// The -w names in a table with one slot for each key, found by multiplying
// the key (a perfect hash chosen at compile time): a large file names a
// switch on every other line, and comparing a name with all 33 costs more
// than the rest of reading its option.
struct WNameTable {
    static constexpr int kSlotBits = 8;
    static constexpr std::uint8_t kEmpty = 0xFF;
    std::uint32_t multiplier = 0;
    std::array<std::uint32_t, 1 << kSlotBits> keys{};
    std::array<std::uint8_t, 1 << kSlotBits> positions{};

    constexpr std::size_t slot(std::uint32_t key) const {
        return (key * multiplier) >> (32 - kSlotBits);
    }
};

constexpr WNameTable w_name_table() {
    const std::size_t first = *item_position(100);  // the switches are items 100 to 132
    // Odd multipliers from the golden ratio's: a few tries find one.
    for (std::uint32_t multiplier = 0x9E3779B1;; multiplier += 2) {
        WNameTable table{multiplier};
        table.positions.fill(WNameTable::kEmpty);
        bool perfect = true;
        for (std::size_t position = first; perfect && position < first + kDescriptorCounts[1];
             ++position) {
            const std::string_view name = kItems[position].w_name;
            if (name.size() != kWNameLength)
                return {};  // fails the check below
            const std::uint32_t key = w_name_key(name.data(), name.size());
            const std::size_t slot = table.slot(key);
            if (table.positions[slot] == WNameTable::kEmpty) {
                table.keys[slot] = key;
                table.positions[slot] = static_cast<std::uint8_t>(position);
            } else {
                perfect = table.keys[slot] == key;  // a repeated name keeps its first switch
            }
        }
        if (perfect)
            return table;
    }
}

inline constexpr WNameTable kWNames = w_name_table();
static_assert(kWNames.multiplier != 0, "every -w name has kWNameLength characters");

}  // namespace detail

namespace detail {

// The kItems position of the first -w switch whose name has the key, or
// WNameTable::kEmpty (all bits set), without a branch: the reader of a large
// file asks for every option it finds.
constexpr std::uint8_t w_switch_position(std::uint32_t key) {
    static_assert(WNameTable::kEmpty == 0xFF);
    const std::size_t slot = kWNames.slot(key);
    return kWNames.positions[slot] | static_cast<std::uint8_t>(-std::uint8_t{kWNames.keys[slot] != key});
}

}  // namespace detail

// The first -w switch whose name equals name exactly, or nullptr.
constexpr const ConfigItem* find_w_name(std::string_view name) {
    if (name.size() != kWNameLength)
        return nullptr;
    const std::uint8_t position = detail::w_switch_position(detail::w_name_key(name.data(), name.size()));
    return position == detail::WNameTable::kEmpty ? nullptr : &kItems[position];
}

// The option text of a value-table item's value, or nothing for a value
// outside its table.
constexpr std::optional<std::string_view> value_table_text(const ConfigItem& item, int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= item.value_texts.size())
        return std::nullopt;
    return item.value_texts[static_cast<std::size_t>(value)];
}

}  // namespace optswap
