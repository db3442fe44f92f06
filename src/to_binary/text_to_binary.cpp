#include "to_binary/text_to_binary.hpp"

#include "io/checked_transfer.hpp"
#include "to_binary/option_reader.hpp"

namespace optswap {

void write_settings_file(const SettingsImage& image, ByteSink& destination) {
    const auto file = image.file_bytes();
    write_block(destination, file.data(), file.size());
}

void text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages) {
    OptionReader reader(source);
    SettingsImage image;
    WarningLines warnings(messages);
    OptionContext context{image, warnings};
    apply_options(context, reader);
    write_settings_file(image, destination);
}

}  // namespace optswap
