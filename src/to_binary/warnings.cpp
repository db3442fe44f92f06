#include "to_binary/warnings.hpp"

#include "to_binary/option_handlers.hpp"

namespace optswap {

void write_warning(ByteSink& sink, Warning warning, std::uint8_t option_char) {
    const char line_start[2] = {'-', static_cast<char>(option_char)};
    sink.write(line_start, sizeof line_start);
    sink.write(warning == Warning::invalid_option ? " is an invalid option\n"
                                                  : " option text too long, truncated\n");
}

Warning warning_of(std::uint8_t option_char) {
    return has_option(option_char) ? Warning::text_too_long : Warning::invalid_option;
}

}  // namespace optswap
