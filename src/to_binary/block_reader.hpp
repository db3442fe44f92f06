// The block reader: applies the options of text the source holds, found by
// judging 64 bytes at a time (block_walk.hpp) and applied by families
// (deferred_options.hpp).
#pragma once

#include "to_binary/option_context.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

// Applies the options of text, which starts outside options, as long as
// each is whole in it and its end is far enough from the end of text;
// returns how many bytes it consumed. It stops before what it leaves to the
// option reader: a "-" alone, tokens longer than 63 bytes, and a -D whose
// line does not end in text with a line end. A context that makes findings
// is given text's offset in the source, and the text between options.
template <class Context>
std::size_t apply_options_in_blocks(Context& context, std::span<const std::uint8_t> text, std::uint64_t offset);

}  // namespace optswap
