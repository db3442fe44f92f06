#include "to_binary/text_to_binary.hpp"

#include "io/checked_transfer.hpp"
#include "to_binary/option_context.hpp"
#include "to_binary/option_reader.hpp"
#include "to_binary/option_scan.hpp"
#include "to_binary/partial_run.hpp"

namespace optswap {

namespace {

// Where the options' reports go: a Warnings for an OptionContext, a
// FindingSink for a FindingContext.
template <class Context, class Reports>
CarriedState apply_reporting_to(ByteSource& source, SettingsImage& image, Reports& reports, CarriedValues start) {
    OptionReader reader(source);
    Context context{{image, CarriedState(start)}, reports};
    apply_options(context, reader);
    return context.carried;
}

}  // namespace

CarriedState apply_option_text(ByteSource& source, SettingsImage& image, Warnings& warnings,
                               CarriedValues start) {
    return apply_reporting_to<OptionContext>(source, image, warnings, start);
}

CarriedState apply_option_text(ByteSource& source, SettingsImage& image, FindingSink& findings,
                               CarriedValues start) {
    return apply_reporting_to<FindingContext>(source, image, findings, start);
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

void text_to_binary(ByteSource& source, ByteSink& destination, FindingSink& findings) {
    SettingsImage image;
    apply_option_text(source, image, findings, {});
    write_settings_file(image, destination);
}

}  // namespace optswap
