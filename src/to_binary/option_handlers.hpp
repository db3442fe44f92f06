// What each option does to the settings image, and the dispatch table that
// picks the handler for an option character.
#pragma once

#include "config/settings_image.hpp"
#include "to_binary/carried_state.hpp"
#include "to_binary/option_reader.hpp"
#include "to_binary/warnings.hpp"

#include <cstdint>

namespace optswap {

// Everything a handler works on during one text-to-binary run.
struct OptionContext {
    OptionReader& reader;
    SettingsImage& image;
    Warnings& warnings;
    CarriedState carried = CarriedState();
    int option_char = 0;  // the character after the "-" being handled
};

using OptionHandler = void (*)(OptionContext& context, std::uint16_t argument);

struct DispatchRow {
    OptionHandler handler;
    std::uint16_t argument;  // the item changed; for the invalid row, the character
};

// The row for an option character (0-255): "1" and the letters the catalogue
// gives an option have their own; every other character selects the invalid
// row, which prints "-%c is an invalid option".
DispatchRow dispatch(int option_char);

// Whether an option character has a row of its own.
bool has_option(std::uint8_t option_char);

}  // namespace optswap
