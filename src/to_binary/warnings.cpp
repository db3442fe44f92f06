#include "to_binary/warnings.hpp"

#include "to_binary/option_rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace optswap {

namespace {

constexpr std::string_view kInvalidOption = " is an invalid option\n";
constexpr std::string_view kTextTooLong = " option text too long, truncated\n";

struct WarningLine {
    std::array<char, 2 + kTextTooLong.size()> text;
    std::uint8_t size;
};

constexpr WarningLine line_of(Warning warning, std::uint8_t option_char) {
    const std::string_view rest = warning == Warning::invalid_option ? kInvalidOption : kTextTooLong;
    WarningLine line{};
    line.text[0] = '-';
    line.text[1] = static_cast<char>(option_char);
    for (std::size_t i = 0; i < rest.size(); ++i)
        line.text[2 + i] = rest[i];
    line.size = static_cast<std::uint8_t>(2 + rest.size());
    return line;
}

// Every line either warning can print, by option character: a file of
// warnings is little else, so each is one copy.
template <Warning kWarning>
constexpr std::array<WarningLine, 256> warning_lines() {
    std::array<WarningLine, 256> lines{};
    for (std::size_t c = 0; c < lines.size(); ++c)
        lines[c] = line_of(kWarning, static_cast<std::uint8_t>(c));
    return lines;
}

constexpr auto kInvalidOptionLines = warning_lines<Warning::invalid_option>();
constexpr auto kTextTooLongLines = warning_lines<Warning::text_too_long>();

const WarningLine& line_of_warning(Warning warning, std::uint8_t option_char) {
    return warning == Warning::invalid_option ? kInvalidOptionLines[option_char] : kTextTooLongLines[option_char];
}

}  // namespace

std::string_view warning_text(Warning warning, std::uint8_t option_char) {
    const WarningLine& line = line_of_warning(warning, option_char);
    return {line.text.data(), line.size - 1u};
}

void write_warning(ByteSink& sink, Warning warning, std::uint8_t option_char) {
    const WarningLine& line = line_of_warning(warning, option_char);
    sink.write(line.text.data(), line.size);
}

Warning warning_of(std::uint8_t option_char) {
    return has_option(option_char) ? Warning::text_too_long : Warning::invalid_option;
}

void write_kept_warnings(ByteSink& sink, std::span<const std::uint8_t> option_chars) {
    std::array<const WarningLine*, 256> line_of_char{};
    for (std::size_t c = 0; c < line_of_char.size(); ++c)
        line_of_char[c] = warning_of(static_cast<std::uint8_t>(c)) == Warning::invalid_option
                              ? &kInvalidOptionLines[c]
                              : &kTextTooLongLines[c];
    // Each line is copied as a whole table row, the next one overwriting
    // what lies past its end: one fixed-size copy for each warning.
    constexpr std::size_t kRow = sizeof(WarningLine::text);
    constexpr std::size_t kAtOnce = ByteSink::kBufferSize / kRow;
    while (!option_chars.empty()) {
        const std::size_t count = std::min(option_chars.size(), kAtOnce);
        std::uint8_t* const out = sink.reserve(count * kRow);
        if (out == nullptr)
            return;  // the sink has failed, and says so from now on
        std::size_t used = 0;
        for (const std::uint8_t c : option_chars.first(count)) {
            std::memcpy(out + used, line_of_char[c]->text.data(), kRow);
            used += line_of_char[c]->size;
        }
        sink.commit(used);
        option_chars = option_chars.subspan(count);
    }
}

}  // namespace optswap
