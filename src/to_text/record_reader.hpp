// Walks the records of a binary configuration file and returns only those
// that must appear in the option file.
#pragma once

#include "config/catalogue.hpp"
#include "config/file_format.hpp"
#include "io/byte_source.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace optswap {

inline constexpr std::string_view kInvalidItemMessage = "Invalid configuration item\n";

struct Record {
    int category = -1;  // 0 to 3, or -1 at the end record
    std::uint16_t identifier = 0;
    std::uint16_t length = 0;
    const ConfigItem* descriptor = nullptr;
    // The record's data where the source holds it: valid until the next read.
    std::span<const std::uint8_t> data;

    // A number's low byte as a signed value: the only part that is compared
    // (a number's record holds at least one byte).
    int value() const { return static_cast<std::int8_t>(data[0]); }
    // A string's text: up to its first zero byte or the end of this record's data.
    std::string_view text() const;
};

class RecordReader {
public:
    explicit RecordReader(ByteSource& source) : source_(source) {}

    // Category of the next record that differs from its item's emission
    // default and has a text form, or -1 at the end record. Aborts with
    // "Invalid configuration item" or "Unexpected end of file on source file".
    int next_significant_item();
    const Record& record() const { return record_; }

private:
    void read_record();
    bool take_head(const std::uint8_t* head);
    bool is_significant() const;

    ByteSource& source_;
    Record record_;
};

}  // namespace optswap
