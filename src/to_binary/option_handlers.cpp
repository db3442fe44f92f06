#include "to_binary/option_handlers.hpp"

#include "config/catalogue.hpp"
#include "to_binary/line_ends.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace optswap {

namespace {

constexpr std::uint8_t kNoValue = 0xFF;

// For each character (0-255), the value of the table entry whose second
// character it is ("l" of "ml" selects 4), or kNoValue: a look-up instead
// of a search for every -m and -f.
constexpr std::array<std::uint8_t, 256> values_by_letter(const ConfigItem& item) {
    std::array<std::uint8_t, 256> values{};
    values.fill(kNoValue);
    for (std::size_t value = 0; value < item.value_texts.size(); ++value)
        values[static_cast<unsigned char>(item.value_texts[value][1])] = static_cast<std::uint8_t>(value);
    return values;
}

constexpr auto kMValues = values_by_letter(*descriptor(8));
constexpr auto kFValues = values_by_letter(*descriptor(202));
// -f followed by anything but a table entry's letter, or by nothing, means "f+".
constexpr std::uint8_t kFValueOtherwise = kFValues['+'];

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

// The value of a string as the C library's string-to-integer conversion reads it.
int leading_integer(std::span<const std::uint8_t> text) {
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

void warn_text_too_long(OptionContext& context, int option_char) {
    context.warnings.add(Warning::text_too_long, static_cast<std::uint8_t>(option_char));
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

template <class Reader>
void set_flag(OptionContext& context, Reader& reader, std::uint16_t item) {
    set_item(context, item, reader.next_option_char() == '-' ? 0 : 1);
}

// Stores the rest of the token and its terminator from the field's start,
// leaving the bytes behind the terminator as they were. Text that does not
// fit is cut to the field with a warning.
template <class Reader>
void read_string(OptionContext& context, Reader& reader, std::uint16_t item) {
    const std::span<std::uint8_t> field = context.image.field(item);
    const std::size_t room = field.size() - 1;
    const std::size_t length = reader.read_token(field.first(room));
    field[std::min(length, room)] = 0;
    context.image.mark_changed(item, std::min(length, room) + 1);
    if (length > room)
        warn_text_too_long(context, context.option_char);
}

template <class Reader>
void set_text_and_number(OptionContext& context, Reader& reader, std::uint16_t text_item) {
    read_string(context, reader, text_item);
    const int number = leading_integer(context.image.field(text_item));
    set_item(context, descriptor(text_item)->linked, static_cast<std::uint16_t>(number));
}

template <class Reader>
void set_p_option(OptionContext& context, Reader& reader, std::uint16_t item) {
    set_flag(context, reader, item);
    const std::uint16_t u_item = descriptor(item)->linked;
    if (context.image.number(item) != 0)
        set_item(context, u_item, 0);
    else if (!context.carried.u_option_seen())
        set_item(context, u_item, 1);
}

template <class Reader>
void set_u_option(OptionContext& context, Reader& reader, std::uint16_t item) {
    set_flag(context, reader, item);
    context.carried.note_u_option();
}

template <class Reader>
void set_w_option(OptionContext& context, Reader& reader, std::uint16_t item) {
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

template <class Reader>
void set_z_option(OptionContext& context, Reader& reader, std::uint16_t) {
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

template <class Reader>
void invalid_option(OptionContext& context, Reader&, std::uint16_t option_char) {
    context.warnings.add(Warning::invalid_option, static_cast<std::uint8_t>(option_char));
}

// Handlers read an option as it comes through the option reader, or, when
// the source holds the whole token, through a reader of that token alone.
using OptionHandler = void (*)(OptionContext& context, OptionReader& reader, std::uint16_t argument);
using TokenHandler = void (*)(OptionContext& context, TokenReader& reader, std::uint16_t argument);
using ValueTable = std::array<std::uint8_t, 256>;

// A row of the dispatch table. The options whose value comes from the one
// character behind their letter (flags, -M, -m, -f) are a table look-up,
// with no handler to call: most options of a file are such.
struct DispatchRow {
    OptionHandler handler = nullptr;      // nullptr for those
    TokenHandler token_handler = nullptr;  // nullptr for those and -D, which reads on past its token
    std::uint16_t argument = 0;  // the item changed; for the invalid row, the character
    const ValueTable* values = nullptr;  // by the character behind the letter: kNoValue leaves it
};

constexpr ValueTable flag_values(std::uint8_t value) {
    ValueTable values{};
    values.fill(value);
    values['-'] = 0;
    return values;
}

constexpr ValueTable f_values() {
    ValueTable values = kFValues;
    for (std::uint8_t& value : values)
        value = value == kNoValue ? kFValueOtherwise : value;
    return values;
}

constexpr ValueTable kFlagValues = flag_values(1);
constexpr ValueTable kFlagTwoValues = flag_values(2);
constexpr ValueTable kFOptionValues = f_values();

// The value table of each option kind that has one.
constexpr const ValueTable* values_of(OptionKind kind) {
    switch (kind) {
    case OptionKind::flag: return &kFlagValues;
    case OptionKind::flag_two: return &kFlagTwoValues;
    case OptionKind::m_value: return &kMValues;
    case OptionKind::f_value: return &kFOptionValues;
    default: return nullptr;
    }
}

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

// The handler of such a kind, reading through Reader.
template <class Reader>
constexpr void (*handler_of(OptionKind kind))(OptionContext&, Reader&, std::uint16_t) {
    switch (kind) {
    case OptionKind::string: return read_string<Reader>;
    case OptionKind::string_and_number: return set_text_and_number<Reader>;
    case OptionKind::p_option: return set_p_option<Reader>;
    case OptionKind::u_option: return set_u_option<Reader>;
    case OptionKind::w_option: return set_w_option<Reader>;
    default: return set_z_option<Reader>;
    }
}

// Every character selects the invalid row but the letters of the
// catalogue's options; every -z string selects the one -z row.
constexpr std::array<DispatchRow, 256> build_dispatch_table() {
    std::array<DispatchRow, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = {invalid_option<OptionReader>, invalid_option<TokenReader>, static_cast<std::uint16_t>(c)};
    for (const ConfigItem& item : kItems) {
        DispatchRow& row = table[static_cast<unsigned char>(item.letter)];
        const std::uint16_t argument = item.option == OptionKind::z_string ? 0 : item.identifier;
        if (const ValueTable* values = values_of(item.option))
            row = {nullptr, nullptr, item.identifier, values};
        else if (item.option == OptionKind::d_text)
            row = {add_d_option, nullptr, argument};
        else if (reads_its_token(item.option))
            row = {handler_of<OptionReader>(item.option), handler_of<TokenReader>(item.option), argument};
    }
    return table;
}

constexpr std::array<DispatchRow, 256> kDispatchTable = build_dispatch_table();

// Applies the option whose token the source holds whole, with the separator
// behind it; false if it needs the option reader (-D).
bool apply_buffered_option(OptionContext& context, std::span<const std::uint8_t> token) {
    const DispatchRow& row = kDispatchTable[token[0]];
    context.option_char = token[0];
    if (row.values != nullptr) {
        const std::uint8_t value = (*row.values)[token.size() > 1 ? token[1] : kEndOfToken];
        if (value != kNoValue)
            context.image.set_number(row.argument, value);
        return true;
    }
    if (row.token_handler == nullptr)
        return false;
    TokenReader reader(token.subspan(1));
    row.token_handler(context, reader, row.argument);
    return true;
}

}  // namespace

void apply_options(OptionContext& context, OptionReader& reader) {
    while (reader.find_option_start()) {
        const std::span<const std::uint8_t> token = reader.buffered_token();
        if (!token.empty() && apply_buffered_option(context, token)) {
            reader.skip_buffered_token(token);
            continue;
        }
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
}

bool has_option(std::uint8_t option_char) {
    return kDispatchTable[option_char].handler != invalid_option<OptionReader>;
}

}  // namespace optswap
