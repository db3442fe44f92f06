// Binary configuration files for tests of both directions, built byte by
// byte independently of the code under test: the header and the end record
// as literal bytes, and the file a run that changes nothing writes as a
// committed fixture (fixtures/initial.ox).
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace optswap::testing {

inline constexpr std::size_t kHeaderBytes = 38;
inline constexpr std::size_t kRecordHeadBytes = 4;
inline constexpr std::size_t kWrittenFileBytes = 1386;

inline std::string u16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The 38-byte header with the given version bytes (low byte first).
inline std::string binary_header(std::uint8_t version_low = 0x00, std::uint8_t version_high = 0x01) {
    using namespace std::string_literals;
    return "Orvex C Configuration File \x1A\0"s + "\x01\x0D\x12\x17\x01\x1A\0"s +
           static_cast<char>(version_low) + static_cast<char>(version_high);
}

inline std::string end_record() { return std::string("\xFF\xFF\x02\x00\x1A\x00", 6); }

inline std::string record(std::uint16_t identifier, std::string_view data) {
    return u16(identifier) + u16(static_cast<std::uint16_t>(data.size())) + std::string(data);
}

inline std::string number_record(std::uint16_t identifier, std::uint16_t value) {
    return record(identifier, u16(value));
}

// A string item's record: the text zero-filled to the item's field length.
inline std::string string_record(std::uint16_t identifier, std::string_view text,
                                 std::size_t field_length) {
    std::string data(text);
    data.resize(field_length, '\0');
    return record(identifier, data);
}

// A binary file: header, the given records, end record.
inline std::string binary_file(std::string_view records) {
    return binary_header() + std::string(records) + end_record();
}

// A file of the source tree, by its path from the top.
inline std::string read_source_file(std::string_view relative) {
    const std::string path = std::string(OPTSWAP_SOURCE_DIR) + "/" + std::string(relative);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_fixture(std::string_view name) {
    return read_source_file("tests/fixtures/" + std::string(name));
}

// A file of examples/, which ships with the program.
inline std::string read_example(std::string_view name) {
    return read_source_file("examples/" + std::string(name));
}

// The 1,386-byte file of a text-to-binary run that changes nothing.
inline const std::string& initial_file() {
    static const std::string file = read_fixture("initial.ox");
    return file;
}

struct FieldPlace {
    std::size_t offset;  // of the data, in the file
    std::size_t length;
};

// Where the data of the first record of identifier lie in a binary file,
// found by walking its records.
inline FieldPlace field_place(std::string_view file, std::uint16_t identifier) {
    std::size_t offset = kHeaderBytes;
    while (offset + kRecordHeadBytes <= file.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(file[offset + i]); };
        const auto id = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
        const auto length = static_cast<std::size_t>(byte(2) | byte(3) << 8);
        if (id == 0xFFFF)
            break;
        if (id == identifier)
            return {offset + kRecordHeadBytes, length};
        offset += kRecordHeadBytes + length;
    }
    throw std::invalid_argument("no record " + std::to_string(identifier));
}

// The data of item identifier in a binary file.
inline std::string item_data(std::string_view file, std::uint16_t identifier) {
    const FieldPlace place = field_place(file, identifier);
    return std::string(file.substr(place.offset, place.length));
}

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
        const FieldPlace place = field_place(file, change.item);
        std::string data = change.data;
        if (data.size() > place.length)
            throw std::invalid_argument("item data longer than its field");
        data.resize(place.length, '\0');
        file.replace(place.offset, data.size(), data);
    }
    return file;
}

}  // namespace optswap::testing
