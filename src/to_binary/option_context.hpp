// What an option works on during one text-to-binary run: the settings
// image, where its warnings go, and what it passes on to later options.
#pragma once

#include "config/settings_image.hpp"
#include "to_binary/carried_state.hpp"
#include "to_binary/warnings.hpp"

#include <cstdint>

namespace optswap {

struct OptionContext {
    SettingsImage& image;
    Warnings& warnings;
    CarriedState carried = CarriedState();
};

inline void warn_text_too_long(OptionContext& context, std::uint8_t option_char) {
    context.warnings.add(Warning::text_too_long, option_char);
}

inline void warn_invalid_option(OptionContext& context, std::uint8_t option_char) {
    context.warnings.add(Warning::invalid_option, option_char);
}

}  // namespace optswap
