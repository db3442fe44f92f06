// Walks the records of a binary configuration file and returns only those
// that must appear in the option file.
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
    std::string_view text() const {
        const auto* begin = reinterpret_cast<const char*>(data.data());
        const void* zero = data.empty() ? nullptr : std::memchr(begin, 0, data.size());
        return {begin, zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin)
                                       : data.size()};
    }
};

class RecordReader {
public:
    explicit RecordReader(ByteSource& source) : source_(source) {}

    // Category of the next record that differs from its item's emission
    // default and has a text form, or -1 at the end record. Aborts with
    // "Invalid configuration item" or "Unexpected end of file on source file".
    int next_significant_item();
    // Reads the next record, whatever its value; false at the end record.
    // Aborts as next_significant_item does.
    bool next_record() {
        read_record();
        return record_.category >= 0;
    }
    // Whether the record read last must appear in the option file.
    bool is_significant() const;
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
