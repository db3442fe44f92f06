#include "to_binary/option_handlers.hpp"

#include "config/catalogue.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace optswap {

namespace {

constexpr std::uint16_t kWSwitchItem = 207;
constexpr std::uint16_t kPItem = 219;
constexpr std::uint16_t kUItem = 226;

struct OptionRow {
    char option_char;
    OptionHandler handler;
    std::uint16_t argument;
};

// clang-format off
constexpr OptionRow kOptionRows[] = {
    {'1', set_flag, 200},       {'A', set_flag, 203},     {'B', set_flag, 225},
    {'C', set_flag, 205},       {'D', add_d_option, 307}, {'G', set_flag, 216},
    {'H', set_flag, 206},       {'I', read_string, 301},  {'K', set_flag, 204},
    {'L', read_string, 302},    {'M', set_flag_two, 4},   {'N', set_flag, 213},
    {'O', set_flag, 217},       {'S', set_flag, 223},     {'Z', set_flag, 218},
    {'a', set_flag, 201},       {'c', set_flag, 211},     {'d', set_flag, 222},
    {'e', read_string, 303},    {'f', set_f_option, 202}, {'g', set_text_and_number, 306},
    {'i', read_string, 304},    {'j', set_text_and_number, 305},
    {'k', set_flag, 220},       {'m', set_m_option, 8},   {'n', read_string, 300},
    {'p', set_p_option, kPItem}, {'r', set_flag, 221},    {'u', set_u_option, kUItem},
    {'v', set_flag, 214},       {'w', set_w_option, kWSwitchItem},
    {'y', set_flag, 215},       {'z', set_z_option, 0},
};
// clang-format on

constexpr std::array<DispatchRow, 256> build_dispatch_table() {
    std::array<DispatchRow, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = {invalid_option, static_cast<std::uint16_t>(c)};
    for (const OptionRow& row : kOptionRows)
        table[static_cast<unsigned char>(row.option_char)] = {row.handler, row.argument};
    return table;
}

constexpr std::array<DispatchRow, 256> kDispatchTable = build_dispatch_table();

// The number item that -j and -g fill from their text.
constexpr std::uint16_t number_item_for(std::uint16_t text_item) {
    return text_item == 305 ? 208 : 209;
}

constexpr std::uint8_t kNotALetter = 0xFF;

// For each character (0-255), its position in letters or kNotALetter: a
// table look-up instead of a search for every -z and -m.
constexpr std::array<std::uint8_t, 256> letter_positions(std::string_view letters) {
    std::array<std::uint8_t, 256> positions{};
    positions.fill(kNotALetter);
    for (std::size_t i = 0; i < letters.size(); ++i)
        positions[static_cast<unsigned char>(letters[i])] = static_cast<std::uint8_t>(i);
    return positions;
}

// The -z letters and the string items they set.
constexpr auto kZLetterPositions = letter_positions("ABCDGPRST");
constexpr std::array<std::uint16_t, 9> kZItems = {310, 316, 308, 314, 312, 309, 313, 315, 311};

// -m letters, in the order of the values they select.
constexpr auto kMLetterValues = letter_positions("tsmclh");

std::uint8_t letter_position(const std::array<std::uint8_t, 256>& positions, int c) {
    return positions[static_cast<unsigned char>(c)];
}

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

void print_text_too_long(OptionContext& context, int option_char) {
    context.messages.put('-');
    context.messages.put(static_cast<char>(option_char));
    context.messages.write(" option text too long, truncated\n");
}

bool ends_d_text(int byte) { return byte == '\r' || byte == '\n' || byte == kEndOfFile || byte == 0; }

// The rest of a -D line that no longer fits in item 307: consumed up to and
// including its end, so none of it is read as options.
void discard_rest_of_d_line(OptionContext& context) {
    bool lost_text = false;
    int byte;
    while (!ends_d_text(byte = context.reader.read_raw_byte()))
        lost_text = true;
    if (byte != 0)
        context.reader.leave_end_of_token_pending();
    if (lost_text)
        print_text_too_long(context, 'D');
}

}  // namespace

DispatchRow dispatch(int option_char) {
    return kDispatchTable[static_cast<unsigned char>(option_char)];
}

void set_flag(OptionContext& context, std::uint16_t item) {
    set_item(context, item, context.reader.next_option_char() == '-' ? 0 : 1);
}

void set_flag_two(OptionContext& context, std::uint16_t item) {
    set_item(context, item, context.reader.next_option_char() == '-' ? 0 : 2);
}

void set_f_option(OptionContext& context, std::uint16_t item) {
    const int c = context.reader.next_option_char();
    set_item(context, item, c == '-' ? 0 : c == '8' ? 2 : 1);
}

void set_m_option(OptionContext& context, std::uint16_t item) {
    const int c = context.reader.next_option_char();
    const std::uint8_t value = letter_position(kMLetterValues, c);
    if (value != kNotALetter)
        set_item(context, item, value);
}

// Stores the rest of the token and its terminator from the field's start,
// leaving the bytes behind the terminator as they were. Text that does not
// fit is cut to the field with a warning.
void read_string(OptionContext& context, std::uint16_t item) {
    const std::span<std::uint8_t> field = context.image.field(item);
    const std::size_t room = field.size() - 1;
    const std::size_t length = context.reader.read_token(field.first(room));
    field[std::min(length, room)] = 0;
    context.image.mark_changed(item, std::min(length, room) + 1);
    if (length > room)
        print_text_too_long(context, context.option_char);
}

void set_text_and_number(OptionContext& context, std::uint16_t text_item) {
    read_string(context, text_item);
    const int number = leading_integer(context.image.field(text_item));
    set_item(context, number_item_for(text_item), static_cast<std::uint16_t>(number));
}

void set_p_option(OptionContext& context, std::uint16_t item) {
    set_flag(context, item);
    if (context.image.number(item) != 0) {
        set_item(context, kUItem, 0);
        return;
    }
    if (!context.u_option_in_run)
        context.read_initial_u_option_seen = true;
    if (!context.u_option_seen)
        set_item(context, kUItem, 1);
}

void set_u_option(OptionContext& context, std::uint16_t item) {
    set_flag(context, item);
    context.u_option_seen = true;
    context.u_option_in_run = true;
}

void set_w_option(OptionContext& context, std::uint16_t item) {
    char name[3];
    std::size_t length = 0;
    int c;
    while (length < sizeof name && (c = context.reader.next_option_char()) != kEndOfToken)
        name[length++] = static_cast<char>(c);
    if (length == 0) {
        set_item(context, item, 1);
    } else if (name[0] == '-') {
        set_item(context, item, 0);
    } else if (const ConfigItem* w_switch = find_w_name({name, length})) {
        set_flag(context, w_switch->identifier);
    }
}

void set_z_option(OptionContext& context, std::uint16_t) {
    const int c = context.reader.next_option_char();
    const std::uint8_t position = letter_position(kZLetterPositions, c);
    if (position != kNotALetter)
        read_string(context, kZItems[position]);
}

// Appends the raw rest of the line, blanks and ";" included, and a ";" after
// it. The line end is consumed and leaves an end-of-token behind, so the
// option that starts the next line is read whatever the line ends are.
void add_d_option(OptionContext& context, std::uint16_t item) {
    context.read_initial_d_text_length = true;
    const std::span<std::uint8_t> field = context.image.field(item);
    const std::size_t room = field.size() - 1;  // the last byte always stays 0
    const std::size_t first = context.d_text_length;
    while (context.d_text_length < room) {
        const int byte = context.reader.read_raw_byte();
        if (ends_d_text(byte)) {
            if (byte != 0)
                context.reader.leave_end_of_token_pending();
            field[context.d_text_length++] = ';';
            field[context.d_text_length] = 0;
            context.image.mark_changed(item, context.d_text_length + 1);
            return;
        }
        field[context.d_text_length++] = static_cast<std::uint8_t>(byte);
    }
    if (context.d_text_length > first)
        context.image.mark_changed(item, context.d_text_length);
    discard_rest_of_d_line(context);
}

void invalid_option(OptionContext& context, std::uint16_t option_char) {
    context.messages.put('-');
    context.messages.put(static_cast<char>(option_char));
    context.messages.write(" is an invalid option\n");
}

}  // namespace optswap
