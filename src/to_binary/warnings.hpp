// The warnings of a text-to-binary run: an invalid option, or option text
// too long for its item. The plain run writes each line at once; a run over
// part of a large file keeps each warning in one byte until its turn comes:
// its option character, as only option letters take text and only other
// characters are invalid, the character alone tells which warning it is.
#pragma once

#include "io/byte_sink.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace optswap {

enum class Warning : std::uint8_t {
    invalid_option,  // "-c is an invalid option"
    text_too_long,   // "-c option text too long, truncated"
};

class Warnings {
public:
    virtual ~Warnings() = default;
    virtual void add(Warning warning, std::uint8_t option_char) = 0;
};

// A warning's text, without its line end, from a table that lasts as long
// as the program.
std::string_view warning_text(Warning warning, std::uint8_t option_char);

// Writes a warning's line.
void write_warning(ByteSink& sink, Warning warning, std::uint8_t option_char);

// The warning an option character stands for (see above).
Warning warning_of(std::uint8_t option_char);

// Writes the lines of warnings kept as their option characters, in order.
void write_kept_warnings(ByteSink& sink, std::span<const std::uint8_t> option_chars);

// Writes each warning's line on a sink as it comes.
class WarningLines final : public Warnings {
public:
    explicit WarningLines(ByteSink& sink) : sink_(sink) {}
    void add(Warning warning, std::uint8_t option_char) override {
        write_warning(sink_, warning, option_char);
    }

private:
    ByteSink& sink_;
};

}  // namespace optswap
