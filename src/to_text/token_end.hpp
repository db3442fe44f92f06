// Where an option's text ends when it is read back: at the first byte that
// ends a token (white space, a comment or a zero byte).
#pragma once

#include <cstddef>
#include <string_view>

namespace optswap {

// The bytes of text before the first that ends a token: all of them if none does.
std::size_t token_length(std::string_view text);

}  // namespace optswap
