// Small source files for end-to-end runs and what the program makes of them.
#pragma once

#include "support/config_bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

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

// Each record is item 301's, the name zero-filled to its 68-byte field.
// Each such pair is made once, put together in place: the tables of cases
// of many tests hold them, and every test program builds all its tables.
inline const ManyLines& many_lines(int count, std::string_view header = {}) {
    static std::mutex mutex;
    static std::map<std::pair<int, std::string>, ManyLines> made;
    const std::lock_guard lock(mutex);
    const auto [at, is_new] = made.try_emplace({count, std::string(header)});
    ManyLines& lines = at->second;
    if (!is_new)
        return lines;
    lines.binary = header.empty() ? binary_header() : std::string(header);
    constexpr std::uint16_t kFieldLength = 68;
    const std::string record_head = u16(301) + u16(kFieldLength);
    for (int i = 0; i < count; ++i) {
        char name[24];
        const auto length = static_cast<std::size_t>(std::snprintf(name, sizeof name, "include/d%05d", i));
        lines.binary.append(record_head).append(name, length).append(kFieldLength - length, '\0');
        lines.text.append("-I").append(name, length).append("\r\n");
    }
    lines.binary += end_record();
    return lines;
}

// Ends inside the second record, after the first line has been converted.
inline std::string cut_binary_source() {
    return binary_source().substr(0, kHeaderBytes + kRecordHeadBytes + 2 + 3);
}

// Large enough to be converted in pieces on worker threads, with a warning
// every few lines and the -u, -p- and -D state carried across pieces; and
// what a run from start to end says of it: each -Q is invalid, and each -D
// line after the eighteenth finds item 307 full.
struct LargeOptionText {
    std::string text;
    std::string messages;
};

// Not constexpr, as a lambda would be: the compiler would try to make the
// megabytes while it compiles.
inline LargeOptionText make_large_option_text() {
    constexpr std::string_view kLines[] = {
        "-ml -f87   ; model\r\n", "-p-\r\n", "-Iinclude/a -Q\r\n", "-u\r\n",
        "-DNAME=1\r\n",           "\r\n",    "; -X is not an option here\r\n"};
    constexpr std::size_t kSize = std::size_t{5} << 20;
    // Line i is kLines[(i + i / 11) % 7]: the lines repeat every 77.
    constexpr std::size_t kPeriod = 77;
    LargeOptionText large;
    int d_lines = 0;
    const auto add_line = [&](std::size_t i) {
        const std::string_view line = kLines[(i + i / 11) % std::size(kLines)];
        large.text += line;
        if (line.find("-Q") != std::string_view::npos && !line.starts_with(";"))
            large.messages += "-Q is an invalid option\n";
        if (line.starts_with("-DNAME=1") && ++d_lines > 18)
            large.messages += "-D option text too long, truncated\n";
    };
    // Once every -D line finds the item full, each period adds the same
    // lines and messages: the text grows by whole periods while it can.
    std::size_t i = 0;
    while (d_lines <= 18 || i % kPeriod != 0)
        add_line(i++);
    const std::size_t text_before = large.text.size();
    const std::size_t messages_before = large.messages.size();
    for (const std::size_t period_end = i + kPeriod; i < period_end;)
        add_line(i++);
    const std::string period = large.text.substr(text_before);
    const std::string period_messages = large.messages.substr(messages_before);
    for (; large.text.size() + period.size() < kSize; i += kPeriod) {
        large.text += period;
        large.messages += period_messages;
    }
    while (large.text.size() < kSize)
        add_line(i++);
    return large;
}

// Made once: the tables of cases of many tests hold it.
inline const LargeOptionText& large_option_text_and_messages() {
    static const LargeOptionText large = make_large_option_text();
    return large;
}

inline const std::string& large_option_text() { return large_option_text_and_messages().text; }
inline const std::string& large_option_text_messages() { return large_option_text_and_messages().messages; }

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
