// The options of text the source holds: found sixteen bytes at a time and
// applied through a row for each option letter that does every kind's work
// at once, so the processor does not have to guess the kind of each option.
#pragma once

#include "to_binary/option_context.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

// Applies the options of text, which starts outside options, as long as
// each is short and whole in it and its end is far enough from the end of
// text; returns how many bytes it consumed. It stops before what it leaves
// to the option reader: -D, long tokens, and tokens not ended by a blank or
// line end.
std::size_t apply_buffered_options(OptionContext& context, std::span<const std::uint8_t> text);

}  // namespace optswap
