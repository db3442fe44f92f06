// Text-to-binary conversion: applies every option of an option file to the
// settings image and writes the complete binary configuration file.
#pragma once

#include "config/settings_image.hpp"
#include "driver/byte_sink.hpp"
#include "driver/byte_source.hpp"
#include "to_binary/option_handlers.hpp"

namespace optswap {

// Reads the option text from the source's position to its end, then writes
// the 1,386-byte file to destination. Returns 0; aborts through ConversionAbort.
int text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages);

// Applies each option from the reader's position to its end.
void apply_options(OptionContext& context);

// Writes the binary configuration file the image holds; returns 0.
int write_settings_file(const SettingsImage& image, ByteSink& destination, ByteSink& messages);

}  // namespace optswap
