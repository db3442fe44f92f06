// The block of -D lines that stands for item 307's text.
#pragma once

#include "to_text/option_line.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace optswap {

// Appends the -D block for an item 307 text: "D" and the first entry, then
// CR LF "-D" before each further entry, ending with CR LF. The leading "-"
// and the final line end every line gets are not part of it.
void expand_d_text(std::string_view text, OptionLine& out);

// What the -D block drops of its text, or splits, so that the text read back
// from its lines is another.
enum class DTextLoss : std::uint8_t {
    none,
    blank_in_name,      // blanks are dropped in an entry's name
    blank_after_equals, // and right after an "="
    backslash,          // a backslash passes the next character through and is dropped
    line_end,           // a line end in an entry ends its -D line early
};

// The first loss of a -D text, and the entry it is in, as the text holds it.
struct DTextLosses {
    DTextLoss first = DTextLoss::none;
    std::size_t entry_start = 0;
    std::size_t entry_end = 0;
};

// As expand_d_text, telling also what the block loses first.
DTextLosses expand_d_text_telling_losses(std::string_view text, OptionLine& out);

}  // namespace optswap
