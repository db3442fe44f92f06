#include "to_binary/option_handlers.hpp"

#include "config/catalogue.hpp"
#include "simd/byte_classes.hpp"
#include "to_binary/buffered_options.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace optswap {

namespace {

// For each character, the -z string its second letter names ("C" of "zC"
// selects item 308), or 0.
constexpr std::array<std::uint16_t, 256> z_items_by_letter() {
    std::array<std::uint16_t, 256> items{};
    for (const ConfigItem& item : kItems)
        if (item.option == OptionKind::z_string)
            items[static_cast<unsigned char>((*item.text_form)[1])] = item.identifier;
    return items;
}

constexpr auto kZItems = z_items_by_letter();

void set_item(OptionContext& context, std::uint16_t item, std::uint16_t value) {
    context.image.set_number(item, value);
}

bool ends_d_text(int byte) { return byte == kEndOfFile || ends_raw_text(static_cast<std::uint8_t>(byte)); }

// The rest of a -D line that no longer fits in item 307: consumed up to and
// including its end, so none of it is read as options.
void discard_rest_of_d_line(OptionContext& context, OptionReader& reader) {
    std::size_t lost = 0;
    if (reader.skip_raw_line(lost) != 0)
        reader.leave_end_of_token_pending();
    if (lost > 0)
        warn_text_too_long(context, 'D');
}

void set_flag(OptionContext& context, OptionReader& reader, std::uint16_t item) {
    set_item(context, item, reader.next_option_char() == '-' ? 0 : 1);
}

// Stores the rest of the token and its terminator from the field's start,
// leaving the bytes behind the terminator as they were. Text that does not
// fit is cut to the field with a warning.
void read_string(OptionContext& context, OptionReader& reader, std::uint16_t item) {
    const std::span<std::uint8_t> field = context.image.field(item);
    const std::size_t room = field.size() - 1;
    const std::size_t length = reader.read_token(field.first(room));
    field[std::min(length, room)] = 0;
    context.image.mark_changed(item, std::min(length, room) + 1);
    if (length > room)
        warn_text_too_long(context, static_cast<std::uint8_t>(context.option_char));
}

void set_text_and_number(OptionContext& context, OptionReader& reader, std::uint16_t text_item) {
    read_string(context, reader, text_item);
    set_number_from_text(context.image, SettingsImage::position_of(descriptor(text_item)->linked),
                         context.image.field(text_item));
}

void set_p_option(OptionContext& context, OptionReader& reader, std::uint16_t item) {
    set_flag(context, reader, item);
    switch_after_p_option(context, context.image.number(item) != 0,
                          SettingsImage::position_of(descriptor(item)->linked));
}

void set_u_option(OptionContext& context, OptionReader& reader, std::uint16_t item) {
    set_flag(context, reader, item);
    context.carried.note_u_option();
}

void set_w_option(OptionContext& context, OptionReader& reader, std::uint16_t item) {
    char name[3];
    std::size_t length = 0;
    int c;
    while (length < sizeof name && (c = reader.next_option_char()) != kEndOfToken)
        name[length++] = static_cast<char>(c);
    if (length == 0) {
        set_item(context, item, 1);
    } else if (name[0] == '-') {
        set_item(context, item, 0);
    } else if (const ConfigItem* w_switch = find_w_name({name, length})) {
        set_flag(context, reader, w_switch->identifier);
    }
}

void set_z_option(OptionContext& context, OptionReader& reader, std::uint16_t) {
    const std::uint16_t item = kZItems[static_cast<unsigned char>(reader.next_option_char())];
    if (item != 0)
        read_string(context, reader, item);
}

// Appends the raw rest of the line, blanks and ";" included, and a ";" after
// it. The line end is consumed and leaves an end-of-token behind, so the
// option that starts the next line is read whatever the line ends are.
void add_d_option(OptionContext& context, OptionReader& reader, std::uint16_t item) {
    const std::span<std::uint8_t> field = context.image.field(item);
    const std::size_t room = field.size() - 1;  // the last byte always stays 0
    const std::size_t first = context.carried.d_text_length();
    std::size_t length = first;
    while (length < room) {
        const int byte = reader.read_raw_byte();
        if (ends_d_text(byte)) {
            if (byte != 0)
                reader.leave_end_of_token_pending();
            field[length++] = ';';
            field[length] = 0;
            context.image.mark_changed(item, length + 1);
            context.carried.set_d_text_length(length);
            return;
        }
        field[length++] = static_cast<std::uint8_t>(byte);
    }
    if (length > first)
        context.image.mark_changed(item, length);
    context.carried.set_d_text_length(length);
    discard_rest_of_d_line(context, reader);
}

void invalid_option(OptionContext& context, OptionReader&, std::uint16_t option_char) {
    warn_invalid_option(context, static_cast<std::uint8_t>(option_char));
}

using OptionHandler = void (*)(OptionContext& context, OptionReader& reader, std::uint16_t argument);

// A row of the dispatch table. The options whose value comes from the one
// character behind their letter (flags, -M, -m, -f) are a table look-up,
// with no handler to call.
struct DispatchRow {
    OptionHandler handler = nullptr;  // nullptr for those
    std::uint16_t argument = 0;       // the item changed; for the invalid row, the character
    const ValueTable* values = nullptr;  // by the character behind the letter: kNoValue leaves it
};

// Whether a letter of the kind selects a handler that reads its token.
constexpr bool reads_its_token(OptionKind kind) {
    switch (kind) {
    case OptionKind::string:
    case OptionKind::string_and_number:
    case OptionKind::p_option:
    case OptionKind::u_option:
    case OptionKind::w_option:
    case OptionKind::z_string: return true;
    default: return false;  // none, w_switch, -D, and the kinds with a value table
    }
}

// The handler of such a kind.
constexpr OptionHandler handler_of(OptionKind kind) {
    switch (kind) {
    case OptionKind::string: return read_string;
    case OptionKind::string_and_number: return set_text_and_number;
    case OptionKind::p_option: return set_p_option;
    case OptionKind::u_option: return set_u_option;
    case OptionKind::w_option: return set_w_option;
    default: return set_z_option;
    }
}

// Every character selects the invalid row but the letters of the
// catalogue's options; every -z string selects the one -z row.
constexpr std::array<DispatchRow, 256> build_dispatch_table() {
    std::array<DispatchRow, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = {invalid_option, static_cast<std::uint16_t>(c)};
    for (const ConfigItem& item : kItems) {
        DispatchRow& row = table[static_cast<unsigned char>(item.letter)];
        const std::uint16_t argument = item.option == OptionKind::z_string ? 0 : item.identifier;
        if (has_value_table(item.option))
            row = {nullptr, item.identifier, values_of(item.option)};
        else if (item.option == OptionKind::d_text)
            row = {add_d_option, argument};
        else if (reads_its_token(item.option))
            row = {handler_of(item.option), argument};
    }
    return table;
}

constexpr std::array<DispatchRow, 256> kDispatchTable = build_dispatch_table();

// Applies the option whose "-" the reader has just consumed, reading it as it comes.
void apply_option_as_it_comes(OptionContext& context, OptionReader& reader) {
    const int option_char = reader.next_option_char();
    context.option_char = option_char;
    const DispatchRow& row = kDispatchTable[static_cast<unsigned char>(option_char)];
    if (row.values != nullptr) {
        const std::uint8_t value = (*row.values)[static_cast<unsigned char>(reader.next_option_char())];
        if (value != kNoValue)
            context.image.set_number(row.argument, value);
    } else {
        row.handler(context, reader, row.argument);
    }
    reader.skip_token();  // whatever the option left of its token
}

}  // namespace

void apply_options(OptionContext& context, OptionReader& reader) {
    for (;;) {
        reader.skip_buffered(apply_buffered_options(context, reader.buffered()));
        if (!reader.find_option_start())
            return;
        apply_option_as_it_comes(context, reader);
    }
}

bool has_option(std::uint8_t option_char) {
    return kDispatchTable[option_char].handler != invalid_option;
}

}  // namespace optswap
