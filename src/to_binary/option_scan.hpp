// The scan of an option file: finds every option and applies it by its
// letter's handler. The options the source holds as short, whole tokens are
// read in blocks (block_reader.hpp); the others a character at a time,
// each gathered into a small buffer and given to the same handlers.
#pragma once

#include "to_binary/option_context.hpp"
#include "to_binary/option_reader.hpp"

namespace optswap {

// Applies each option from the reader's position to the end of the file;
// for an OptionContext or a FindingContext.
template <class Context>
void apply_options(Context& context, OptionReader& reader);

}  // namespace optswap
