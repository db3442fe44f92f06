// The block of -D lines that stands for item 307's text.
#pragma once

#include "to_text/option_line.hpp"

#include <string_view>

namespace optswap {

// Appends the -D block for an item 307 text: "D" and the first entry, then
// CR LF "-D" before each further entry, ending with CR LF. The leading "-"
// and the final line end every line gets are not part of it.
void expand_d_text(std::string_view text, OptionLine& out);

}  // namespace optswap
