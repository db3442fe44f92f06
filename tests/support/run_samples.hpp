// Small source files for end-to-end runs and what the program makes of them.
#pragma once

#include "support/config_bytes.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace optswap::testing {

inline constexpr std::string_view kOptionText = "-ml -wamp+\r\n";
// Longer than the binary header, so the header test cannot see all of it.
inline constexpr std::string_view kLongOptionText =
    "; settings for the release build\r\n-ml -wamp+\r\n";
static_assert(kLongOptionText.size() > kHeaderBytes);
inline constexpr std::string_view kBinaryAsText = "-ml\r\n-wamp+\r\n";

// The binary file of both option texts: item 8 (-ml) 4, item 101 (-wamp+) 1.
inline std::string option_text_as_binary() {
    return written_file_with({number_change(8, 4), number_change(101, 1)});
}

inline std::string binary_source() {
    return binary_file(number_record(8, 4) + number_record(101, 1));
}

// A binary file of count -I records, and the option text it converts to:
// 18 bytes a line, so a few thousand lines outgrow any output buffer.
struct ManyLines {
    std::string binary;
    std::string text;
};

inline ManyLines many_lines(int count, std::string_view header = {}) {
    ManyLines lines{header.empty() ? binary_header() : std::string(header), ""};
    for (int i = 0; i < count; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "include/d%05d", i);
        lines.binary += string_record(301, name, 68);
        lines.text += std::string("-I") + name + "\r\n";
    }
    lines.binary += end_record();
    return lines;
}

// Ends inside the second record, after the first line has been converted.
inline std::string cut_binary_source() {
    return binary_source().substr(0, kHeaderBytes + kRecordHeadBytes + 2 + 3);
}

// Large enough to be converted in pieces on worker threads, with a warning
// every few lines and the -u, -p- and -D state carried across pieces.
inline std::string large_option_text() {
    constexpr std::string_view kLines[] = {
        "-ml -f87   ; model\r\n", "-p-\r\n", "-Iinclude/a -Q\r\n", "-u\r\n",
        "-DNAME=1\r\n",           "\r\n",    "; -X is not an option here\r\n"};
    std::string text;
    for (std::size_t i = 0; text.size() < (std::size_t{5} << 20); ++i)
        text += kLines[(i + i / 11) % std::size(kLines)];
    return text;
}

// What a run from start to end says of that text: each -Q is invalid, and
// each -D line after the eighteenth finds item 307 full.
inline std::string large_option_text_messages() {
    const std::string text = large_option_text();
    std::string messages;
    int d_lines = 0;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
        const std::string_view line = std::string_view(text).substr(at, text.find('\n', at) - at);
        if (line.find("-Q") != std::string_view::npos && !line.starts_with(";"))
            messages += "-Q is an invalid option\n";
        if (line.starts_with("-DNAME=1") && ++d_lines > 18)
            messages += "-D option text too long, truncated\n";
    }
    return messages;
}

// Item 8 -ml, item 202 -f87, item 301 -Iinclude/a, item 307 eighteen
// "NAME=1;" entries; -p- and -u leave items 219 and 226 as they were.
inline std::string large_option_text_as_binary() {
    std::string d_text;
    for (int i = 0; i < 18; ++i)
        d_text += "NAME=1;";
    return written_file_with({number_change(8, 4), number_change(202, 2),
                              text_change(301, "include/a"), text_change(307, d_text)});
}

}  // namespace optswap::testing
