// Bytes as a failing test shows them: as C-like text, and a written binary
// configuration file as the items whose data differ from those of the file
// a run that changes nothing writes.
#pragma once

#include "support/config_bytes.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace optswap::testing {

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

// A number item's data as its number, a string item's as its bytes.
inline std::string item_value(std::string_view data) {
    if (data.size() != 2)
        return printable(data);
    return std::to_string(static_cast<std::uint8_t>(data[0]) | static_cast<std::uint8_t>(data[1]) << 8);
}

// The items of a file laid out as the initial file is (the same header and
// record heads) whose data differ from the initial file's; nothing for a
// file of another layout.
inline std::optional<std::string> changed_items(std::string_view file) {
    const std::string_view initial = initial_file();
    if (file.size() != initial.size() || file.substr(0, kHeaderBytes) != initial.substr(0, kHeaderBytes))
        return std::nullopt;
    std::string changes;
    std::size_t offset = kHeaderBytes;
    while (offset + kRecordHeadBytes <= initial.size()) {
        const std::string_view head = initial.substr(offset, kRecordHeadBytes);
        if (file.substr(offset, kRecordHeadBytes) != head)
            return std::nullopt;
        if (head.starts_with("\xFF\xFF"))
            break;
        const auto identifier = static_cast<std::uint16_t>(static_cast<std::uint8_t>(head[0]) |
                                                           static_cast<std::uint8_t>(head[1]) << 8);
        const FieldPlace place = field_place(initial, identifier);
        const std::string_view data = file.substr(place.offset, place.length);
        if (data != initial.substr(place.offset, place.length))
            changes += "\n    item " + std::to_string(identifier) + ": " + item_value(data);
        offset = place.offset + place.length;
    }
    if (file.substr(offset) != initial.substr(offset))
        return std::nullopt;
    return changes.empty() ? " none" : changes;
}

// A written binary configuration file as its changed items, other bytes as text.
inline std::string described(std::string_view bytes) {
    if (const std::optional<std::string> changes = changed_items(bytes))
        return "the initial file with these items changed:" + *changes;
    return ::testing::PrintToString(std::string(bytes));
}

}  // namespace optswap::testing
