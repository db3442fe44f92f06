#include "to_binary/text_to_binary.hpp"

#include "io/checked_transfer.hpp"
#include "to_binary/option_context.hpp"
#include "to_binary/option_reader.hpp"
#include "to_binary/option_scan.hpp"
#include "to_binary/partial_run.hpp"

namespace optswap {

CarriedState apply_option_text(ByteSource& source, SettingsImage& image, Warnings& warnings,
                               CarriedValues start) {
    OptionReader reader(source);
    OptionContext context{{image, CarriedState(start)}, warnings};
    apply_options(context, reader);
    return context.carried;
}

void write_settings_file(const SettingsImage& image, ByteSink& destination) {
    const auto file = image.file_bytes();
    write_block(destination, file.data(), file.size());
}

void text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages) {
    SettingsImage image;
    WarningLines warnings(messages);
    apply_option_text(source, image, warnings, {});
    write_settings_file(image, destination);
}

}  // namespace optswap
