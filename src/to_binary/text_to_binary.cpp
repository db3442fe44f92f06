#include "to_binary/text_to_binary.hpp"

#include "driver/checked_io.hpp"
#include "to_binary/option_reader.hpp"

namespace optswap {

void apply_options(OptionContext& context) {
    OptionReader& reader = context.reader;
    while (reader.find_option_start()) {
        context.option_char = reader.next_option_char();
        const DispatchRow row = dispatch(context.option_char);
        row.handler(context, row.argument);
        reader.skip_token();  // whatever the handler left of the token
    }
}

int write_settings_file(const SettingsImage& image, ByteSink& destination, ByteSink& messages) {
    const auto file = image.file_bytes();
    write_block(destination, messages, file.data(), file.size());
    return 0;
}

int text_to_binary(ByteSource& source, ByteSink& destination, ByteSink& messages) {
    OptionReader reader(source, messages);
    SettingsImage image;
    OptionContext context{reader, image, messages};
    apply_options(context);
    return write_settings_file(image, destination, messages);
}

}  // namespace optswap
