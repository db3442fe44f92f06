// A comparison of written files that names the parts that differ instead of
// dumping 1,386 bytes, and a runner for tables of option files and the
// changes they make.
#pragma once

#include <optswap/convert.hpp>

#include "support/config_bytes.hpp"
#include "support/printed_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace optswap::testing {

// Succeeds when the files are equal; otherwise lists the parts that differ:
// header, record heads, item data, end record.
inline ::testing::AssertionResult same_written_file(std::string_view actual, std::string_view expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (actual.size() != expected.size())
        return failure << "written " << actual.size() << " bytes, expected " << expected.size();
    const auto compare = [&](const std::string& part, std::size_t offset, std::size_t size) {
        const std::string_view got = actual.substr(offset, size);
        const std::string_view want = expected.substr(offset, size);
        if (got != want)
            failure << "\n  " << part << ": " << printable(got) << "\n  " << std::string(part.size(), ' ')
                    << "  expected " << printable(want);
    };
    compare("header", 0, kHeaderBytes);
    std::size_t offset = kHeaderBytes;
    while (offset + kRecordHeadBytes <= expected.size()) {
        const std::string_view head = expected.substr(offset, kRecordHeadBytes);
        if (head.starts_with("\xFF\xFF"))
            break;
        const auto identifier = static_cast<std::uint16_t>(static_cast<std::uint8_t>(head[0]) |
                                                           static_cast<std::uint8_t>(head[1]) << 8);
        const FieldPlace place = field_place(expected, identifier);
        const std::string item = "item " + std::to_string(identifier);
        compare(item + " identifier and length", offset, kRecordHeadBytes);
        compare(item, place.offset, place.length);
        offset = place.offset + place.length;
    }
    compare("end record", offset, expected.size() - offset);
    return failure;
}

struct OptionCase {
    std::string text;                 // the whole option file
    std::vector<ItemChange> changes;  // items that differ from the initial file
    std::string messages = "";
};

// Converts each option file and checks its messages and every written byte.
// Each case is converted as it stands, and again with blanks before it and
// a line of blanks behind it: a short file is read a character at a time,
// a longer one in blocks, where the case's options may start anywhere in a
// block (and run on into the next).
inline void expect_conversion(const OptionCase& c, const std::string& text, const std::string& expected) {
    SCOPED_TRACE(printable(text));
    const Conversion result = convert(text);
    EXPECT_EQ(result.direction, Direction::text_to_binary);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.messages, c.messages);
    EXPECT_TRUE(same_written_file(result.output, expected));
}

inline void expect_conversions(const std::vector<OptionCase>& cases) {
    std::string blanks_behind(301, ' ');
    blanks_behind[0] = '\n';
    for (const OptionCase& c : cases) {
        const std::string expected = written_file_with(c.changes);
        expect_conversion(c, c.text, expected);
        for (const std::size_t blanks_before : {0, 1, 15, 16, 47, 61, 62, 63, 64}) {
            std::string text(blanks_before, ' ');
            text.append(c.text).append(blanks_behind);
            expect_conversion(c, text, expected);
        }
    }
}

}  // namespace optswap::testing
