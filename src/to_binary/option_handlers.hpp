// What each option does to the settings image, the dispatch table that picks
// the handler for an option character, and the loop that runs them.
#pragma once

#include "to_binary/option_context.hpp"
#include "to_binary/option_reader.hpp"

#include <cstdint>

namespace optswap {

// Applies each option from the reader's position to its end: finds its "-",
// runs the handler its character selects, and discards what the handler left
// of its token. "1" and the letters the catalogue gives an option have a
// handler of their own; every other character is an invalid option.
void apply_options(OptionContext& context, OptionReader& reader);

// Whether an option character has a handler of its own.
bool has_option(std::uint8_t option_char);

}  // namespace optswap
