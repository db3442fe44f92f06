// Walks the records of a binary configuration file, and tells which of them
// must appear in the option file.
#pragma once

#include "config/catalogue.hpp"
#include "config/file_format.hpp"
#include "io/conversion_abort.hpp"
#include "io/byte_source.hpp"

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace optswap {

inline constexpr std::string_view kInvalidItemMessage = "Invalid configuration item\n";

// A number's low byte as a signed value: the only part of a number that is
// compared or written; its high byte is ignored.
constexpr int number_value(std::uint8_t low_byte) { return static_cast<std::int8_t>(low_byte); }

struct Record {
    int category = -1;  // 0 to 3, or -1 at the end record
    std::uint16_t identifier = 0;
    std::uint16_t length = 0;
    const ConfigItem* descriptor = nullptr;
    // The record's data where the source holds it: valid until the next read.
    std::span<const std::uint8_t> data;

    // A number's value (its record holds at least one byte).
    int value() const { return number_value(data[0]); }
    // A string's text: up to its first zero byte or the end of this record's data.
    std::string_view text() const {
        const auto* begin = reinterpret_cast<const char*>(data.data());
        const void* zero = data.empty() ? nullptr : std::memchr(begin, 0, data.size());
        return {begin, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin)
                                       : data.size()};
    }
};

// Whether a record must appear in the option file: only items with a text
// form are ever written, and only when their value differs from the item's
// emission default. The first two take a number's low byte and a string's
// text where the writer has them without a Record.
constexpr bool differs_from_default(const ConfigItem& item, std::uint8_t low_byte) {
    const bool written = item.text_form.has_value();
    const bool differs = number_value(low_byte) != item.number;
    return written & differs;  // no branch to guess in a run of many numbers
}
constexpr bool differs_from_default(const ConfigItem& item, std::string_view text) {
    return item.text_form && text != item.text;
}
inline bool differs_from_default(const Record& record) {
    if (record.category == 3)
        return differs_from_default(*record.descriptor, record.text());
    // A number without any data byte carries no value.
    return !record.data.empty() && differs_from_default(*record.descriptor, record.data[0]);
}

// Reads records one at a time, whatever their value: the writer judges each
// with differs_from_default as it writes the line, keeping or dropping most
// lines without a branch.
class RecordReader {
public:
    explicit RecordReader(ByteSource& source) : source_(source) {}

    // Reads the next record, whatever its value; false at the end record.
    // Aborts with "Invalid configuration item" or "Unexpected end of file
    // on source file".
    bool next_record() {
        read_record();
        return record_.category >= 0;
    }
    const Record& record() const { return record_; }

private:
    // The record is judged where the source buffered it: copying every
    // record would cost more than judging it. Where the buffer holds the
    // longest record there can be, head and data are taken at once; near the
    // buffer's end, or the end of a pipe that does not say more yet, they are
    // read in turn, so no byte behind the end record is ever asked for.
    void read_record() {
        record_.category = -1;
        const std::span<const std::uint8_t> buffered = source_.buffered();
        if (buffered.size() < kRecordHeadSize + kDataAreaSize) [[unlikely]]
            return read_record_in_turn();
        const bool more = take_head(buffered.data());
        if (more)
            record_.data = buffered.subspan(kRecordHeadSize, record_.length);
        source_.skip(kRecordHeadSize + (more ? record_.length : 0));
    }
    void read_record_in_turn();

    // Takes identifier and length; false at the end record. An invalid
    // record is judged on its head alone, before any data is read.
    bool take_head(const std::uint8_t* head) {
        record_.identifier = load_u16(head);
        record_.length = load_u16(head + 2);
        if (record_.identifier == kEndIdentifier)
            return false;
        record_.descriptor = descriptor(record_.identifier);
        if (record_.descriptor == nullptr || record_.length > kDataAreaSize) [[unlikely]]
            abort_conversion(kInvalidItemMessage);
        record_.category = category_of(record_.identifier);
        return true;
    }

    ByteSource& source_;
    Record record_;
};

}  // namespace optswap
