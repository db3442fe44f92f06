// Facts the catalogue's rows must agree on, proved when compiling.
#include "config/catalogue.hpp"

namespace optswap {

namespace {

// The table must list every valid identifier, in order, where descriptor() expects it.
constexpr bool items_in_place() {
    for (std::size_t i = 0; i < kItems.size(); ++i)
        if (item_position(kItems[i].identifier) != i)
            return false;
    return true;
}
static_assert(items_in_place());

// Items whose option letter selects them directly from the dispatch table.
constexpr bool dispatched_by_letter(const ConfigItem& item) {
    return item.option != OptionKind::none && item.option != OptionKind::w_switch &&
           item.option != OptionKind::z_string;
}

constexpr bool is_option_letter(char c) {
    return c == '1' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One item for each letter, "z" left to the -z strings, which are told
// apart by their second letter.
constexpr bool letters_name_one_item_each() {
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const ConfigItem& item = kItems[i];
        if (item.option == OptionKind::none)
            continue;
        if (!is_option_letter(item.letter) || (dispatched_by_letter(item) && item.letter == 'z'))
            return false;
        for (std::size_t j = i + 1; j < kItems.size(); ++j) {
            const ConfigItem& other = kItems[j];
            if (dispatched_by_letter(item) && dispatched_by_letter(other) && item.letter == other.letter)
                return false;
            if (item.option == OptionKind::z_string && other.option == OptionKind::z_string &&
                (*item.text_form)[1] == (*other.text_form)[1])
                return false;
        }
    }
    return true;
}
static_assert(letters_name_one_item_each());

// A text form starts with the item's letter; the value-table items have an
// empty one and a table instead.
constexpr bool text_forms_match_letters() {
    for (const ConfigItem& item : kItems) {
        if (!item.text_form || item.option == OptionKind::w_switch)
            continue;
        const bool table = !item.value_texts.empty();
        if (table != item.text_form->empty() || (!table && (*item.text_form)[0] != item.letter))
            return false;
        if (item.option == OptionKind::z_string && item.text_form->size() != 2)
            return false;
    }
    return true;
}
static_assert(text_forms_match_letters());

// -m and -f find their value by the second character of each table entry.
constexpr bool table_entries_have_their_letters(const ConfigItem& item) {
    for (const std::string_view text : item.value_texts)
        if (text.size() < 2 || text[0] != item.letter)
            return false;
    return true;
}
static_assert(table_entries_have_their_letters(*descriptor(8)));
static_assert(table_entries_have_their_letters(*descriptor(202)));

// What string_and_number and p_option items name.
constexpr bool links_name_their_kind() {
    for (const ConfigItem& item : kItems) {
        const bool wanted = item.option == OptionKind::string_and_number ||
                            item.option == OptionKind::p_option;
        const std::optional<std::size_t> position = item_position(item.linked);
        if (wanted != (item.linked != 0 && position.has_value()))
            return false;
        if (!wanted)
            continue;
        const ConfigItem& linked = kItems[*position];
        if (item.option == OptionKind::string_and_number &&
            (!linked.written || linked.text_form || category_of(linked.identifier) == 3))
            return false;
        if (item.option == OptionKind::p_option && linked.option != OptionKind::u_option)
            return false;
    }
    return true;
}
static_assert(links_name_their_kind());

}  // namespace

}  // namespace optswap
