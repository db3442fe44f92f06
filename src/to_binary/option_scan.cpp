#include "to_binary/option_scan.hpp"

#include "config/catalogue.hpp"
#include "simd/short_text.hpp"
#include "to_binary/block_reader.hpp"
#include "to_binary/option_handlers.hpp"
#include "to_binary/option_rows.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>

namespace optswap {

namespace {

// A token as the handlers take it, and a short store's reach of readable
// bytes behind it.
using TokenBuffer = std::array<std::uint8_t, kLongestToken + 1 + kShortTextReach>;

// Applies the option whose "-" the reader has just consumed: -D with the
// raw rest of its line, any other with its token.
// The text is gathered behind the letter, as the handlers take it.
template <class Context>
void apply_option_as_it_comes(Context& context, OptionReader& reader, TokenBuffer& token) {
    if constexpr (Context::kFindings)
        context.place(token.data(), reader.position());  // the letter is the byte behind the "-"
    const int letter = reader.next_option_char();
    token[0] = static_cast<std::uint8_t>(letter);
    if (kOptionRows[static_cast<unsigned char>(letter)].handler == Handler::d_line) {
        static_assert(1 + kDTextCapacity <= std::tuple_size_v<TokenBuffer>);
        const std::size_t length = reader.read_raw_line(std::span(token).subspan(1, kDTextCapacity));
        add_d_option(context, token.data() + 1, length);
        return;
    }
    const std::size_t length =
        letter == kEndOfToken ? 0 : 1 + reader.read_token(std::span(token).subspan(1, kLongestToken - 1));
    const std::size_t kept = std::min(length, kLongestToken);
    token[kept] = 0;  // a byte that ends it
    apply_token(context, token.data(), kept);
}

}  // namespace

template <class Context>
void apply_options(Context& context, OptionReader& reader) {
    TokenBuffer token{};
    for (;;) {
        reader.skip_buffered(apply_options_in_blocks(context, reader.buffered(), reader.position()));
        bool found = false;
        if constexpr (Context::kFindings)
            found = reader.find_option_start(context.outside);
        else
            found = reader.find_option_start();
        if (!found)
            return;
        apply_option_as_it_comes(context, reader, token);
        reader.skip_token();  // whatever the option left of its token
    }
}

template void apply_options(OptionContext&, OptionReader&);
template void apply_options(FindingContext&, OptionReader&);

}  // namespace optswap
