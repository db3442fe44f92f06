// The file text_to_binary is expected to write when a few items differ from
// their initial values, a comparison of written files that names the parts
// that differ instead of dumping 1,386 bytes, and a runner for tables of
// option files and the changes they make.
#pragma once

#include <optswap/convert.hpp>

#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace optswap::testing {

// New data for one written item: its leading bytes, the rest of the field zero.
struct ItemChange {
    std::uint16_t item;
    std::string data;
};

inline ItemChange number_change(std::uint16_t item, std::uint16_t value) { return {item, u16(value)}; }
inline ItemChange text_change(std::uint16_t item, std::string_view bytes) { return {item, std::string(bytes)}; }

// The initial file with the given items' data replaced.
inline std::string written_file_with(const std::vector<ItemChange>& changes) {
    std::string file = initial_file();
    for (const ItemChange& change : changes) {
        const std::size_t position = *item_position(change.item);
        std::string data = change.data;
        if (data.size() > kItems[position].length)
            throw std::invalid_argument("item data longer than its field");
        data.resize(kItems[position].length, '\0');
        file.replace(detail::kFieldOffsets[position], data.size(), data);
    }
    return file;
}

// Bytes as C-like text; trailing zero bytes are counted instead of shown.
inline std::string printable(std::string_view bytes) {
    const std::size_t shown = bytes.find_last_not_of('\0') + 1;
    std::string text;
    for (const char c : bytes.substr(0, shown)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    if (shown < bytes.size())
        text += " + " + std::to_string(bytes.size() - shown) + " zero bytes";
    return '"' + text + '"';
}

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
    compare("header", 0, kHeaderSize);
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        if (!kItems[i].written)
            continue;
        const std::string item = "item " + std::to_string(kItems[i].identifier);
        compare(item + " identifier and length", detail::kFieldOffsets[i] - kRecordHeadSize, kRecordHeadSize);
        compare(item, detail::kFieldOffsets[i], kItems[i].length);
    }
    compare("end record", expected.size() - kEndRecord.size(), kEndRecord.size());
    return failure;
}

struct OptionCase {
    std::string text;                 // the whole option file
    std::vector<ItemChange> changes;  // items that differ from the initial file
    std::string messages = "";
};

// Converts each option file and checks its messages and every written byte.
inline void expect_conversions(const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(printable(c.text));
        const Conversion result = convert(c.text);
        EXPECT_EQ(result.direction, Direction::text_to_binary);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.messages, c.messages);
        EXPECT_TRUE(same_written_file(result.output, written_file_with(c.changes)));
    }
}

}  // namespace optswap::testing
