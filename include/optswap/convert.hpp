// optswap as a library: converts one configuration between a binary
// configuration file and an option file, entirely in memory.
#pragma once

#include <string>
#include <string_view>

namespace optswap {

enum class Direction {
    binary_to_text,  // the input starts with the binary header
    text_to_binary,  // anything else is read as an option file
};

struct Conversion {
    int status = 0;  // 0 on success, 255 when the conversion failed
    Direction direction = Direction::text_to_binary;
    std::string output;    // the converted file; empty when status is not 0
    std::string messages;  // warnings and the error, one line each, each ended by '\n'
};

// Converts input in the direction its first bytes call for. Out of memory
// it returns status 255 with "Not enough memory" as the last message, or
// throws std::bad_alloc when it cannot get even the memory to begin or to
// keep its messages: never status 0 with part of a result.
Conversion convert(std::string_view input);

}  // namespace optswap
