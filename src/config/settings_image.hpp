// The settings image: the current value of every written item during a
// text-to-binary run. It is kept as the complete binary configuration file
// (header, the 90 records in identifier order, end record), so each item's
// field sits in place and writing the file is a single transfer.
#pragma once

#include "config/catalogue.hpp"
#include "config/file_format.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

namespace detail {

constexpr std::size_t written_item_count() {
    return static_cast<std::size_t>(
        std::count_if(kItems.begin(), kItems.end(), [](const ConfigItem& item) { return item.written; }));
}

constexpr std::size_t written_file_size() {
    std::size_t size = kHeaderSize + kEndRecord.size();
    for (const ConfigItem& item : kItems)
        if (item.written)
            size += kRecordHeadSize + item.length;
    return size;
}

}  // namespace detail

// SettingsImage counts the changed bytes of a field in one byte.
static_assert(std::all_of(kItems.begin(), kItems.end(),
                          [](const ConfigItem& item) { return item.length <= 255; }));

inline constexpr std::size_t kWrittenItemCount = detail::written_item_count();
inline constexpr std::size_t kWrittenFileSize = detail::written_file_size();
static_assert(kWrittenItemCount == 90);
static_assert(kWrittenFileSize == 1386);

namespace detail {

// Offset of each written item's data in the written file, by kItems position.
constexpr std::array<std::size_t, kItems.size()> field_offsets() {
    std::array<std::size_t, kItems.size()> offsets{};
    std::size_t offset = kHeaderSize;
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        if (!kItems[i].written)
            continue;
        offsets[i] = offset + kRecordHeadSize;
        offset += kRecordHeadSize + kItems[i].length;
    }
    return offsets;
}

inline constexpr std::array<std::size_t, kItems.size()> kFieldOffsets = field_offsets();

constexpr void put_initial_value(std::uint8_t* field, const ConfigItem& item) {
    if (category_of(item.identifier) == 3)
        std::copy(item.text.begin(), item.text.end(), field);  // the field is zero-filled
    else
        store_u16(field, static_cast<std::uint16_t>(item.number));
}

constexpr std::array<std::uint8_t, kWrittenFileSize> initial_file() {
    std::array<std::uint8_t, kWrittenFileSize> file{};
    std::uint8_t* out = std::copy(kSignature.begin(), kSignature.end(), file.data());
    out = std::copy(kFixedBlock.begin(), kFixedBlock.end(), out);
    store_u16(out, kVersion);
    for (std::size_t i = 0; i < kItems.size(); ++i) {
        const ConfigItem& item = kItems[i];
        if (!item.written)
            continue;
        std::uint8_t* head = file.data() + kFieldOffsets[i] - kRecordHeadSize;
        store_u16(head, item.identifier);
        store_u16(head + 2, item.length);
        put_initial_value(head + kRecordHeadSize, item);
    }
    std::copy(kEndRecord.begin(), kEndRecord.end(), file.end() - kEndRecord.size());
    return file;
}

}  // namespace detail

// The file a text-to-binary run writes when no option changes anything.
inline constexpr std::array<std::uint8_t, kWrittenFileSize> kInitialFile = detail::initial_file();

// The image also counts, for each field, how many of its leading bytes have
// been changed: what a run over part of an option file reports.
class SettingsImage {
public:
    SettingsImage() : file_(kInitialFile) {}

    // The data field of a written item (the caller names a written item).
    // Whoever changes it says how much with mark_changed.
    std::span<std::uint8_t> field(std::uint16_t identifier) {
        const std::size_t position = *item_position(identifier);
        return {file_.data() + detail::kFieldOffsets[position], kItems[position].length};
    }
    // The first count bytes of the item's field have been changed.
    void mark_changed(std::uint16_t identifier, std::size_t count) {
        mark_changed_at(*item_position(identifier), count);
    }
    void set_number(std::uint16_t identifier, std::uint16_t value) {
        const std::size_t position = *item_position(identifier);
        store_u16(file_.data() + detail::kFieldOffsets[position], value);
        mark_changed_at(position, 2);
    }
    std::uint16_t number(std::uint16_t identifier) { return load_u16(field(identifier).data()); }

    // The leading bytes of the item's field that have been changed.
    std::span<const std::uint8_t> changed_bytes(std::uint16_t identifier) const {
        const std::size_t position = *item_position(identifier);
        return {file_.data() + detail::kFieldOffsets[position], changed_[position]};
    }

    // The whole binary configuration file for the current values.
    std::span<const std::uint8_t> file_bytes() const { return file_; }

private:
    void mark_changed_at(std::size_t position, std::size_t count) {
        changed_[position] = std::max(changed_[position], static_cast<std::uint8_t>(count));
    }

    std::array<std::uint8_t, kWrittenFileSize> file_;
    // How many bytes from the start of each item's field have been changed,
    // by kItems position.
    std::array<std::uint8_t, kItems.size()> changed_{};
};

}  // namespace optswap
