// What each option does to the settings image when read a character at a
// time, the dispatch table that picks the handler for an option character,
// and the loop that reads the options of a file, in blocks where it can.
#pragma once

#include "to_binary/option_context.hpp"
#include "to_binary/option_reader.hpp"

#include <cstdint>

namespace optswap {

// Applies each option from the reader's position to its end: those the
// source holds as short, whole tokens in blocks (see buffered_options.hpp),
// the others as they come: finds its "-", runs the handler its character
// selects, and discards what the handler left of its token. "1" and the
// letters the catalogue gives an option have a handler of their own; every
// other character is an invalid option.
void apply_options(OptionContext& context, OptionReader& reader);

// Whether an option character has a handler of its own.
bool has_option(std::uint8_t option_char);

}  // namespace optswap
