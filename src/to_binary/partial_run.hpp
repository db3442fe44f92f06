// What a run over part of an option file needs of the single pass, and all
// it needs: applying the options of some text onto a settings image from a
// carried state that may be a guess, warnings (or findings) handed to a
// keeper of the run's choosing (warnings.hpp keeps them compactly), and writing the file
// the image holds.
#pragma once

#include "config/settings_image.hpp"
#include "findings/finding.hpp"
#include "io/byte_sink.hpp"
#include "io/byte_source.hpp"
#include "to_binary/carried_state.hpp"
#include "to_binary/warnings.hpp"

namespace optswap {

// Applies the options from the source's position to its end onto image,
// starting from the carried values start; returns the carried state, which
// also tells what of start the options read. Aborts through ConversionAbort.
CarriedState apply_option_text(ByteSource& source, SettingsImage& image, Warnings& warnings,
                               CarriedValues start);
// As above, with the findings of the options in place of their warnings,
// at offsets from the source's start.
CarriedState apply_option_text(ByteSource& source, SettingsImage& image, FindingSink& findings,
                               CarriedValues start);

// Writes the binary configuration file the image holds.
void write_settings_file(const SettingsImage& image, ByteSink& destination);

}  // namespace optswap
