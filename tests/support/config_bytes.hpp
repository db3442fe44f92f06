// Builds binary configuration files byte by byte and reads items back out of
// written ones, for tests of both directions.
#pragma once

#include "config/file_format.hpp"
#include "config/settings_image.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace optswap::testing {

inline std::string u16(std::uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// The 38-byte header with the given version bytes (low byte first).
inline std::string binary_header(std::uint8_t version_low = 0x00, std::uint8_t version_high = 0x01) {
    std::string header(kSignature.begin(), kSignature.end());
    header.append(kFixedBlock.begin(), kFixedBlock.end());
    header += static_cast<char>(version_low);
    header += static_cast<char>(version_high);
    return header;
}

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

inline std::string end_record() { return {kEndRecord.begin(), kEndRecord.end()}; }

// A binary file: header, the given records, end record.
inline std::string binary_file(std::string_view records) {
    return binary_header() + std::string(records) + end_record();
}

inline std::string initial_file() { return {kInitialFile.begin(), kInitialFile.end()}; }

// The data of item identifier in a file written by text_to_binary.
inline std::string item_data(std::string_view written_file, std::uint16_t identifier) {
    const auto position = item_position(identifier);
    if (!position || written_file.size() != kWrittenFileSize)
        throw std::invalid_argument("not a written item of a written file");
    return std::string(written_file.substr(detail::kFieldOffsets[*position], kItems[*position].length));
}

}  // namespace optswap::testing
