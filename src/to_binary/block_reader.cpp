#include "to_binary/block_reader.hpp"

#include "simd/block_marks.hpp"
#include "simd/line_ends.hpp"
#include "to_binary/block_walk.hpp"
#include "to_binary/deferred_options.hpp"
#include "to_binary/option_handlers.hpp"
#include "to_binary/option_rows.hpp"

#include <bit>

namespace optswap {

namespace {

// The longest token read in blocks: one that starts in a block ends in it or
// the next.
constexpr unsigned kLongestBlockToken = 63;
constexpr std::ptrdiff_t kWalkedBytes = BlockWalk::kWalkedBytes;

}  // namespace

template <class Context>
std::size_t apply_options_in_blocks(Context& context, std::span<const std::uint8_t> text,
                                    [[maybe_unused]] std::uint64_t offset) {
    const std::uint8_t* const end = text.data() + text.size();
    const auto consumed = [&](const std::uint8_t* position) {
        return static_cast<std::size_t>(position - text.data());
    };
    if (text.size() < kWalkedBytes)
        return 0;
    SettingsImage& image = context.image;
    DeferredOptions<Context> deferred(context);
    if constexpr (Context::kFindings)
        context.place(text.data(), offset);
    std::size_t kept = 0;  // options in deferred
    // Every way out applies the options kept.
    const auto leave_at = [&](const std::uint8_t* position) {
        deferred.apply(kept);
        return consumed(position);
    };
    BlockWalk walk(fastest_block_judge(), text.data());
    // The bytes of the block from bit first up to bit last (at most 64),
    // which lie outside options: only a byte that ends no token may be part
    // of a word, and most such runs have none.
    const auto pass_over = [&]([[maybe_unused]] unsigned first, [[maybe_unused]] unsigned last) {
        if constexpr (Context::kFindings) {
            const std::uint64_t run = from_bit(first) & ~(last < 64 ? from_bit(last) : 0);
            const std::uint8_t* const from = walk.block() + first;
            if ((run & ~walk.marks().ends) != 0) [[unlikely]]
                context.outside.pass_over(from, walk.block() + last, context.span_offset + consumed(from));
            else  // an empty run lies before a mark, which ends a word anyway
                context.outside.end_word();
        }
    };
    const auto end_word = [&] {
        if constexpr (Context::kFindings)
            context.outside.end_word();
    };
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
            pass_over(position, 64);
            position = 64;
            continue;
        }
        const auto mark = static_cast<unsigned>(std::countr_zero(starts));
        const std::uint8_t* const mark_byte = walk.block() + mark;
        pass_over(position, mark);
        end_word();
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
        } else if (kOptionRows[mark_byte[1]].handler == Handler::d_line) {
            kept = deferred.apply(kept);
            // A zero byte ends the text too, but then the option reader
            // discards the token behind it.
            const std::uint8_t* const d_text = mark_byte + 2;
            const std::uint8_t* const line_end = find_line_end<true>(d_text, end);
            if (line_end == end || *line_end == 0)
                return leave_at(mark_byte);
            add_d_option(context, d_text, static_cast<std::size_t>(line_end - d_text));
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
            if (length <= DeferredOptions<Context>::kLongestShortToken)
                kept = deferred.take(kept, image, kOptionRows[token_bytes[0]], token_bytes, length);
            else
                kept = deferred.take_long(kept, token_bytes, length);
            position = token + length;  // on from what ended it: a ";" starts a comment
            continue;
        }
        if (end - after_line < kWalkedBytes)
            return leave_at(after_line);
        walk.restart_at(after_line);
        position = 0;
    }
}

template std::size_t apply_options_in_blocks(OptionContext&, std::span<const std::uint8_t>, std::uint64_t);
template std::size_t apply_options_in_blocks(FindingContext&, std::span<const std::uint8_t>, std::uint64_t);

}  // namespace optswap
