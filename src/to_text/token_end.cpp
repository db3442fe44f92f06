/*
 * Maps the iterator of the first token-ending byte to a count, so an empty text gives 0.
 */
#include "to_text/token_end.hpp"

#include "simd/byte_classes.hpp"

#include <algorithm>
#include <cstdint>

namespace optswap {

std::size_t token_length(std::string_view text) {
    // The cast keeps bytes from 0x80 up positive where char is signed.
    const auto end = std::find_if(text.begin(), text.end(),
                                  [](char c) { return ends_token(static_cast<std::uint8_t>(c)); });
    return static_cast<std::size_t>(end - text.begin());
}

}  // namespace optswap
