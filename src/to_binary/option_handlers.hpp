// What each option does to the settings image, and the dispatch table that
// picks the handler for an option character.
#pragma once

#include "config/settings_image.hpp"
#include "driver/byte_sink.hpp"
#include "to_binary/option_reader.hpp"

#include <cstddef>
#include <cstdint>

namespace optswap {

// Everything a handler works on during one text-to-binary run.
struct OptionContext {
    OptionReader& reader;
    SettingsImage& image;
    ByteSink& messages;
    int option_char = 0;         // the character after the "-" being handled
    bool u_option_seen = false;  // a -u came before: -p- leaves item 226 alone
    std::size_t d_text_length = 0;  // characters -D options have put in item 307
    // A run over a later part of a large file starts from a guess of the two
    // values above; these tell the guesses it relied on, and whether a -u of
    // its own settled u_option_seen whatever came before.
    bool read_initial_u_option_seen = false;  // a -p- before any -u of this run
    bool read_initial_d_text_length = false;  // any -D
    bool u_option_in_run = false;
};

using OptionHandler = void (*)(OptionContext& context, std::uint16_t argument);

struct DispatchRow {
    OptionHandler handler;
    std::uint16_t argument;  // the item changed; for the invalid row, the character
};

// The row for an option character (0-255): "1" and the letters in the table
// have their own; every other character selects the invalid row.
DispatchRow dispatch(int option_char);

void set_flag(OptionContext& context, std::uint16_t item);
void set_flag_two(OptionContext& context, std::uint16_t item);
void set_f_option(OptionContext& context, std::uint16_t item);
void set_m_option(OptionContext& context, std::uint16_t item);
void read_string(OptionContext& context, std::uint16_t item);
void set_text_and_number(OptionContext& context, std::uint16_t text_item);
void set_p_option(OptionContext& context, std::uint16_t item);
void set_u_option(OptionContext& context, std::uint16_t item);
void set_w_option(OptionContext& context, std::uint16_t item);
void set_z_option(OptionContext& context, std::uint16_t unused);
void add_d_option(OptionContext& context, std::uint16_t item);
void invalid_option(OptionContext& context, std::uint16_t option_char);

}  // namespace optswap
