#include "to_binary/buffered_options.hpp"

#include "config/catalogue.hpp"
#include "simd/block_marks.hpp"
#include "simd/line_ends.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

namespace optswap {

namespace {

constexpr std::uint8_t kNoNumber = SettingsImage::kSpareNumber;
constexpr std::uint8_t kNoText = SettingsImage::kSpareText;

// The families of options that change items no other family changes. An
// option of the file is applied within its family in file order; the
// families may take turns in any order, which lets each be applied by a
// loop of its own, where the processor has no kind of option to guess.
enum class Family : std::uint8_t {
    plain,     // a value-table option: one number, at once
    w_option,  // -w, -w- and -w with a switch's name
    p_or_u,    // -p and -u, which pass on whether a -u came first
    roomy,     // a string whose field holds any text a token here can give
    warning,   // the other strings and every invalid option: all that warns
};
inline constexpr std::size_t kFamilies = 5;

// The longest text a token kept for later gives a string option; longer
// ones, up to kLongestBlockToken bytes, are applied at once.
inline constexpr std::size_t kLongestBlockText = 14;
inline constexpr std::size_t kLongestBlockToken = 63;

// What an option does besides storing its number or text.
enum class Rest : std::uint8_t {
    nothing,
    number_from_text,  // -j, -g
    p_option,
    u_option,
    invalid,           // every character without an option
    d_text,            // reads on past its token, to the line end
};

struct TokenRow {
    std::uint8_t numbers = 0;                     // its kValueTables entry, by the byte behind the letter
    std::uint8_t number_position = kNoNumber;     // where the value goes
    std::uint8_t text_position = kNoText;         // the string; 0 for -z, whose letter names it
    std::uint8_t text_start = 0;                  // where the string starts in the token
    std::uint8_t if_z = 0;                        // 0xFF for -z
    std::uint8_t linked_position = kNoNumber;     // -j's, -g's number; what -p switches
    std::uint8_t plain_stores = 0;                // its kPlainStores entry
    Family family = Family::warning;
    Rest rest = Rest::invalid;
};

constexpr ValueTable no_values() {
    ValueTable values{};
    values.fill(kNoValue);
    return values;
}

// -w: 1 alone, 0 as "-w-"; a name is looked up in the switches.
constexpr ValueTable w_values() {
    ValueTable values = no_values();
    values[kEndOfToken] = 1;
    values['-'] = 0;
    return values;
}

// The value tables side by side, so a row names one by a small number and
// finding a value is a single load. They are looked up by the byte behind
// the letter, which ends a one-letter token: every byte that ends a token
// counts as its end.
constexpr ValueTable by_byte_behind_letter(ValueTable values) {
    for (unsigned c = 0; c < values.size(); ++c)
        if (ends_token(static_cast<std::uint8_t>(c)))
            values[c] = values[kEndOfToken];
    return values;
}

enum ValueTableIndex : std::uint8_t { kNoValues, kFlags, kFlagTwos, kMValues, kFValues, kWValues };
constexpr std::array<ValueTable, 6> kValueTables = {
    no_values(),
    by_byte_behind_letter(detail::kFlagValues),
    by_byte_behind_letter(detail::kFlagTwoValues),
    by_byte_behind_letter(detail::kMValues),
    by_byte_behind_letter(detail::kFValues),
    by_byte_behind_letter(w_values()),
};

constexpr std::uint8_t value_table_of(OptionKind kind) {
    switch (kind) {
    case OptionKind::flag:
    case OptionKind::p_option:
    case OptionKind::u_option: return kFlags;
    case OptionKind::flag_two: return kFlagTwos;
    case OptionKind::m_value: return kMValues;
    case OptionKind::f_value: return kFValues;
    case OptionKind::w_option: return kWValues;
    default: return kNoValues;
    }
}

// For each character, the position of the -z string its letter names, or kNoText.
constexpr std::array<std::uint8_t, 256> z_positions() {
    std::array<std::uint8_t, 256> positions{};
    positions.fill(kNoText);
    for (const ConfigItem& item : kItems)
        if (item.option == OptionKind::z_string)
            positions[static_cast<unsigned char>((*item.text_form)[1])] = SettingsImage::position_of(item.identifier);
    return positions;
}

constexpr auto kZPositions = z_positions();

constexpr Rest rest_of(OptionKind kind) {
    switch (kind) {
    case OptionKind::string_and_number: return Rest::number_from_text;
    case OptionKind::p_option: return Rest::p_option;
    case OptionKind::u_option: return Rest::u_option;
    case OptionKind::d_text: return Rest::d_text;
    default: return Rest::nothing;
    }
}

constexpr Family family_of(const ConfigItem& item) {
    if (has_value_table(item.option))
        return Family::plain;
    if (item.option == OptionKind::w_option)
        return Family::w_option;
    if (item.option == OptionKind::p_option || item.option == OptionKind::u_option)
        return Family::p_or_u;
    const bool roomy = item.option == OptionKind::string || item.option == OptionKind::z_string;
    return roomy && item.length - 1u >= kLongestBlockText ? Family::roomy : Family::warning;
}

constexpr TokenRow token_row(const ConfigItem& item) {
    const std::uint8_t position = SettingsImage::position_of(item.identifier);
    TokenRow row{};
    row.numbers = value_table_of(item.option);
    row.family = family_of(item);
    row.rest = rest_of(item.option);
    if (row.numbers != kNoValues)
        row.number_position = position;
    if (item.option == OptionKind::string || item.option == OptionKind::string_and_number) {
        row.text_position = position;
        row.text_start = 1;
    }
    if (item.option == OptionKind::z_string) {
        row.text_position = 0;
        row.if_z = 0xFF;
        row.text_start = 2;
    }
    if (item.option == OptionKind::string_and_number || item.option == OptionKind::p_option)
        row.linked_position = SettingsImage::position_of(item.linked);
    return row;
}

// Every character is an invalid option but the letters of the catalogue's
// options; the -w switches are reached through -w, and every -z string
// through the one -z row.
constexpr std::array<TokenRow, 256> build_token_rows() {
    std::array<TokenRow, 256> rows{};
    for (const ConfigItem& item : kItems) {
        if (item.option != OptionKind::none && item.option != OptionKind::w_switch)
            rows[static_cast<unsigned char>(item.letter)] = token_row(item);
    }
    return rows;
}

// The letters of the plain family: each has its own row of stores.
constexpr std::size_t count_plain_letters() {
    std::size_t count = 0;
    for (const ConfigItem& item : kItems)
        count += item.option != OptionKind::none && family_of(item) == Family::plain;
    return count;
}

// A plain option's store, by the byte behind its letter: its position in
// the low byte, its value in the high one. Row 0, for every other letter,
// and a byte that names no value aim at the spare number.
using PlainStores = std::array<std::array<std::uint16_t, 256>, count_plain_letters() + 1>;

constexpr std::pair<std::array<TokenRow, 256>, PlainStores> build_token_rows_and_stores() {
    std::array<TokenRow, 256> rows = build_token_rows();
    PlainStores stores{};
    for (auto& row_of_stores : stores)
        row_of_stores.fill(kNoNumber);
    std::uint8_t next = 1;
    for (TokenRow& row : rows) {
        if (row.family != Family::plain)
            continue;
        row.plain_stores = next;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const std::uint8_t value = kValueTables[row.numbers][byte];
            if (value != kNoValue)
                stores[next][byte] = static_cast<std::uint16_t>(row.number_position | value << 8);
        }
        ++next;
    }
    return {rows, stores};
}

constexpr auto kRowsAndStores = build_token_rows_and_stores();
constexpr const std::array<TokenRow, 256>& kTokenRows = kRowsAndStores.first;
constexpr const PlainStores& kPlainStores = kRowsAndStores.second;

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

// The position of the -w switch a token "w" followed by a name selects, or
// WNameTable::kEmpty. Every name has three characters, so only a token of
// four characters or more can name one.
std::uint8_t w_switch_named(const std::uint8_t* token, std::size_t length) {
    // The key of the three characters behind the "w", read as one number.
    const std::uint32_t four = std::uint32_t{token[1]} | std::uint32_t{token[2]} << 8 |
                               std::uint32_t{token[3]} << 16 | std::uint32_t{token[4]} << 24;
    const std::uint32_t key = (four & 0xFFFFFF) | 3u << 24;
    return detail::w_switch_position(key) | static_cast<std::uint8_t>(-std::uint8_t{length < 4});
}

// The appliers of the families. Each takes a token (its letter on, not
// -D) of 1 to 63 bytes, with at least sixteen readable bytes behind its
// start and one behind its end.

// A value-table option, or none: an option of another family stores its
// value in the spare field.
void apply_plain(SettingsImage& image, const TokenRow& row, const std::uint8_t* token) {
    const std::uint16_t store = kPlainStores[row.plain_stores][token[1]];  // or the blank behind a one-letter token
    image.set_number_at(static_cast<std::uint8_t>(store), store >> 8);
}

void apply_w_option(OptionContext& context, const std::uint8_t* token, std::size_t length) {
    const TokenRow& row = kTokenRows[token[0]];
    const std::uint8_t value = kValueTables[row.numbers][token[1]];
    if (value != kNoValue)
        context.image.set_number_at(row.number_position, value);  // -w, -w-
    else
        context.image.set_number_at(w_switch_named(token, length), token[4] != '-');  // the character behind the name
}

void apply_p_or_u(OptionContext& context, const std::uint8_t* token, std::size_t) {
    const TokenRow& row = kTokenRows[token[0]];
    const std::uint8_t value = kValueTables[row.numbers][token[1]];
    context.image.set_number_at(row.number_position, value);
    if (row.rest == Rest::p_option)
        switch_after_p_option(context, value != 0, row.linked_position);
    else
        context.carried.note_u_option();
}

// Where a string option's text goes, without a branch on it: an invalid
// option's goes to the spare field.
std::uint8_t text_position_of(const TokenRow& row, const std::uint8_t* token) {
    return row.text_position | (kZPositions[token[1]] & row.if_z);
}

std::size_t text_length_of(const TokenRow& row, std::size_t length) {
    return length - std::min<std::size_t>(length, row.text_start);
}

void apply_roomy_text(OptionContext& context, const std::uint8_t* token, std::size_t length) {
    const TokenRow& row = kTokenRows[token[0]];
    context.image.set_text_at(text_position_of(row, token), token + row.text_start, text_length_of(row, length));
}

void apply_warning(OptionContext& context, const std::uint8_t* token, std::size_t length) {
    const TokenRow& row = kTokenRows[token[0]];
    const std::uint8_t* const text = token + row.text_start;
    const std::size_t text_length = text_length_of(row, length);
    const std::size_t kept = context.image.set_text_at(text_position_of(row, token), text, text_length);
    if (kept < text_length)
        warn_text_too_long(context, token[0]);
    if (row.rest == Rest::number_from_text)
        set_number_from_text(context.image, row.linked_position, {text, kept});  // as the field now holds it
    else if (row.rest == Rest::invalid)
        warn_invalid_option(context, token[0]);
}

// -D once item 307 is full, as most -D lines of a long file find it: its
// text, from text on, is lost up to the line end (a zero byte ends it too,
// which the option reader handles). Returns that line end, or nullptr where
// the option reader is to read the option.
const std::uint8_t* end_of_full_d_line(OptionContext& context, const std::uint8_t* text,
                                       const std::uint8_t* end) {
    if (context.carried.d_text_length() < kDTextCapacity)
        return nullptr;
    const std::uint8_t* const line_end = find_line_end<true>(text, end);
    if (line_end == end || *line_end == 0)
        return nullptr;
    if (line_end != text)
        warn_text_too_long(context, 'D');
    return line_end;
}

// The bits from bit on (bit below 64).
constexpr std::uint64_t from_bit(unsigned bit) { return ~std::uint64_t{0} << bit; }

// Walks the text a 64-byte block at a time, with the marks of the block
// that holds the position and of the one behind it: a token that starts in
// the first ends in one of the two.
class BlockWalk {
public:
    BlockWalk(BlockJudge judge, const std::uint8_t* start)
        : judge_(judge), block_(start), marks_(judge(start)), next_marks_(judge(start + 64)) {}

    const std::uint8_t* block() const { return block_; }
    const BlockMarks& marks() const { return marks_; }
    // Where the first line end from bit at (below 64) on lies, counting on
    // into the next block; 128 if neither has one.
    unsigned line_end_from(unsigned at) const {
        const std::uint64_t here = marks_.line_ends & from_bit(at);
        const int bit = here != 0 ? std::countr_zero(here) : 64 + std::countr_zero(next_marks_.line_ends);
        return static_cast<unsigned>(bit);
    }
    // The token-end candidates from bit at (1 to 64) on, as bits from 0;
    // shifted in two steps, so that neither shift is by 64.
    std::uint64_t ends_from(unsigned at) const {
        return marks_.ends >> 1 >> (at - 1) | next_marks_.ends << (64 - at);
    }
    // On to the next block; the one behind it must be readable.
    void advance() {
        block_ += 64;
        marks_ = next_marks_;
        next_marks_ = judge_(block_ + 64);
    }
    void restart_at(const std::uint8_t* start) { *this = BlockWalk(judge_, start); }

private:
    BlockJudge judge_;
    const std::uint8_t* block_;
    BlockMarks marks_;
    BlockMarks next_marks_;
};

// The blocks read at a time, and what an option's loads reach past the
// second block's start (its token and sixteen bytes from its text).
constexpr std::ptrdiff_t kWalkedBytes = 128;

}  // namespace

namespace {

// The options of every family but the plain one, kept in file order until
// they fill the queue or something else is to happen (a -D, the end of
// what is read in blocks), then applied family by family, each by a loop
// of its own. A plain option is applied at once: a few instructions and no
// branch.
class DeferredTokens {
public:
    explicit DeferredTokens(OptionContext& context) : context_(context) {}
    DeferredTokens(const DeferredTokens&) = delete;
    DeferredTokens& operator=(const DeferredTokens&) = delete;

    // Takes the option of token after kept others; returns how many are
    // kept now. The count lives in the caller's register rather than here:
    // the image's byte stores may alias any object whose address is known.
    std::size_t take(std::size_t kept, SettingsImage& image, const TokenRow& row,
                     const std::uint8_t* token, unsigned length) {
        apply_plain(image, row, token);
        // A plain option's place is taken again by the next option.
        tokens_[kept] = token;
        lengths_[kept] = static_cast<std::uint8_t>(length);
        kept += row.family != Family::plain;
        if (kept == kCapacity)
            kept = apply(kept);
        return kept;
    }
    // An option whose token is longer than fifteen bytes: after those
    // kept, with its text stored by a copy, which any string may need to
    // cut (so every string warns here). Such tokens are rare, and out of
    // line their code leaves the loop that finds tokens its registers.
    [[gnu::noinline]] std::size_t take_long(std::size_t kept, const TokenRow& row,
                                            const std::uint8_t* token, unsigned length) {
        apply(kept);
        apply_plain(context_.image, row, token);
        switch (row.family) {
        case Family::plain: break;
        case Family::w_option: apply_w_option(context_, token, length); break;
        case Family::p_or_u: apply_p_or_u(context_, token, length); break;
        default: apply_warning(context_, token, length); break;
        }
        return 0;
    }
    // Applies the kept options: before anything that reads what they
    // change or says something. Returns how many are kept then: none.
    std::size_t apply(std::size_t count) {
        // Each family's options, in order, without a branch on the family.
        std::array<std::array<std::uint8_t, kCapacity>, kFamilies> of_family;
        std::array<std::size_t, kFamilies> counts{};
        for (std::size_t i = 0; i < count; ++i) {
            const auto family = static_cast<std::size_t>(kTokenRows[tokens_[i][0]].family);
            of_family[family][counts[family]++] = static_cast<std::uint8_t>(i);
        }
        const auto apply_each = [&](Family family, auto applier) {
            const auto f = static_cast<std::size_t>(family);
            for (std::size_t j = 0; j < counts[f]; ++j)
                applier(context_, tokens_[of_family[f][j]], lengths_[of_family[f][j]]);
        };
        apply_each(Family::w_option, apply_w_option);
        apply_each(Family::p_or_u, apply_p_or_u);
        apply_each(Family::roomy, apply_roomy_text);
        apply_each(Family::warning, apply_warning);
        return 0;
    }

private:
    static constexpr std::size_t kCapacity = 64;

    OptionContext& context_;
    std::array<const std::uint8_t*, kCapacity> tokens_;
    std::array<std::uint8_t, kCapacity> lengths_;
};

}  // namespace

std::size_t apply_buffered_options(OptionContext& context, std::span<const std::uint8_t> text) {
    const std::uint8_t* const end = text.data() + text.size();
    const auto consumed = [&](const std::uint8_t* position) {
        return static_cast<std::size_t>(position - text.data());
    };
    if (text.size() < kWalkedBytes)
        return 0;
    SettingsImage& image = context.image;
    DeferredTokens deferred(context);
    std::size_t kept = 0;  // options in deferred
    // Every way out applies the options kept.
    const auto leave_at = [&](const std::uint8_t* position) {
        deferred.apply(kept);
        return consumed(position);
    };
    BlockWalk walk(fastest_block_judge(), text.data());
    unsigned position = 0;  // in the block, outside options
    for (;;) {
        while (position >= 64) {
            if (end - walk.block() < 64 + kWalkedBytes)
                return leave_at(walk.block() + position);
            walk.advance();
            position -= 64;
        }
        const std::uint64_t starts = walk.marks().starts & from_bit(position);
        if (starts == 0) {
            position = 64;
            continue;
        }
        const auto mark = static_cast<unsigned>(std::countr_zero(starts));
        const std::uint8_t* const mark_byte = walk.block() + mark;
        const std::uint8_t* after_line = nullptr;  // where the text goes on after a line
        if (*mark_byte == ';') {
            // A comment: on from the end of its line, which the marks show when it is near.
            position = walk.line_end_from(mark) + 1;
            if (position <= kWalkedBytes)
                continue;
            const std::uint8_t* const line_end = find_line_end(walk.block() + kWalkedBytes, end);
            if (line_end == end)
                return leave_at(mark_byte);
            after_line = line_end + 1;
        } else if (kTokenRows[mark_byte[1]].rest == Rest::d_text) {
            kept = deferred.apply(kept);
            const std::uint8_t* const line_end = end_of_full_d_line(context, mark_byte + 2, end);
            if (line_end == nullptr)
                return leave_at(mark_byte);
            after_line = line_end + 1;
            if (after_line - walk.block() <= kWalkedBytes) {
                position = static_cast<unsigned>(after_line - walk.block());
                continue;
            }
        } else {
            const unsigned token = mark + 1;
            const auto length = static_cast<unsigned>(std::countr_zero(walk.ends_from(token)));
            const std::uint8_t* const token_bytes = mark_byte + 1;
            // A "-" alone, and a token that may run on past the blocks at
            // hand, are the option reader's.
            if (length == 0 || length > kLongestBlockToken)
                return leave_at(mark_byte);
            if (length <= kLongestBlockText + 1)
                kept = deferred.take(kept, image, kTokenRows[token_bytes[0]], token_bytes, length);
            else
                kept = deferred.take_long(kept, kTokenRows[token_bytes[0]], token_bytes, length);
            position = token + length;  // on from what ended it: a ";" starts a comment
            continue;
        }
        if (end - after_line < kWalkedBytes)
            return leave_at(after_line);
        walk.restart_at(after_line);
        position = 0;
    }
}

}  // namespace optswap
