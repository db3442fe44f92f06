// The options of text the source holds: found by judging 64 bytes at a time
// and applied by families of options that change only their own items, each
// family by a loop of its own, so the processor seldom has to guess the kind
// of an option.
#pragma once

#include "to_binary/option_context.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

// Applies the options of text, which starts outside options, as long as
// each is short and whole in it and its end is far enough from the end of
// text; returns how many bytes it consumed. It stops before what it leaves
// to the option reader: -D while item 307 has room, a "-" alone, and tokens
// longer than 63 bytes.
std::size_t apply_buffered_options(OptionContext& context, std::span<const std::uint8_t> text);

}  // namespace optswap
