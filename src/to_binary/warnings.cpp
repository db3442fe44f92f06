#include "to_binary/warnings.hpp"

#include "to_binary/option_handlers.hpp"

#include <string_view>

namespace optswap {

namespace {

constexpr std::string_view kInvalidOption = " is an invalid option\n";
constexpr std::string_view kTextTooLong = " option text too long, truncated\n";
constexpr std::size_t kLongestLine = 2 + kTextTooLong.size();

}  // namespace

// One write for the whole line: a file of warnings is little else.
void write_warning(ByteSink& sink, Warning warning, std::uint8_t option_char) {
    const std::string_view rest = warning == Warning::invalid_option ? kInvalidOption : kTextTooLong;
    char line[kLongestLine];
    line[0] = '-';
    line[1] = static_cast<char>(option_char);
    rest.copy(line + 2, rest.size());
    sink.write(line, 2 + rest.size());
}

Warning warning_of(std::uint8_t option_char) {
    return has_option(option_char) ? Warning::text_too_long : Warning::invalid_option;
}

}  // namespace optswap
