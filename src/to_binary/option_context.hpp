// What an option works on during one text-to-binary run: the settings
// image, what it passes on to later options, and where its warnings go.
#pragma once

#include "config/settings_image.hpp"
#include "to_binary/carried_state.hpp"
#include "to_binary/warnings.hpp"

#include <cstdint>

namespace optswap {

// What an option changes. A handler given only this prints nothing.
struct OptionEffects {
    SettingsImage& image;
    CarriedState carried = CarriedState();
};

// What an option changes, and where its warnings go.
struct OptionContext : OptionEffects {
    Warnings& warnings;
};

inline void warn_text_too_long(OptionContext& context, std::uint8_t option_char) {
    context.warnings.add(Warning::text_too_long, option_char);
}

inline void warn_invalid_option(OptionContext& context, std::uint8_t option_char) {
    context.warnings.add(Warning::invalid_option, option_char);
}

}  // namespace optswap
