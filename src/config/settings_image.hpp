// The settings image: the current value of every written item during a
// text-to-binary run. It is kept as the complete binary configuration file
// (header, the 90 records in identifier order, end record), so each item's
// field sits in place and writing the file is a single transfer.
#pragma once

#include "config/catalogue.hpp"
#include "config/file_format.hpp"
#include "simd/short_text.hpp"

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

namespace detail {

// Two spare fields behind the file take the stores an option aims at no
// item (see SettingsImage::set_number_at): one for texts, at the position
// after the last item's, and one for numbers, at every position above. A
// position is one byte, so any byte names a field, and the two are kept
// apart so that a text store never waits for a number store to its bytes.
inline constexpr std::size_t kSpareText = kItems.size();
inline constexpr std::size_t kSpareNumber = 0xFF;
inline constexpr std::size_t kSpareNumberLength = kShortTextReach;  // as behind every field start
// Room for the text of any option a reader may store there.
inline constexpr std::size_t kSpareTextLength = 128;
inline constexpr std::size_t kPositions = 256;

// The field offset of each position.
constexpr std::array<std::uint16_t, kPositions> offsets_with_spares() {
    std::array<std::uint16_t, kPositions> offsets{};
    offsets.fill(kWrittenFileSize);
    for (std::size_t i = 0; i < kItems.size(); ++i)
        offsets[i] = static_cast<std::uint16_t>(kFieldOffsets[i]);
    offsets[kSpareText] = kWrittenFileSize + kSpareNumberLength;
    return offsets;
}

// What the field of each position holds before a string's terminator.
constexpr std::array<std::uint8_t, kPositions> rooms_with_spares() {
    std::array<std::uint8_t, kPositions> rooms{};
    rooms.fill(1);
    for (std::size_t i = 0; i < kItems.size(); ++i)
        rooms[i] = static_cast<std::uint8_t>(std::max<std::size_t>(kItems[i].length, 1) - 1);
    rooms[kSpareText] = kSpareTextLength - 1;
    return rooms;
}

inline constexpr auto kOffsetsWithSpares = offsets_with_spares();
inline constexpr auto kRoomsWithSpares = rooms_with_spares();
static_assert(kFieldOffsets[kItems.size() - 1] + kShortTextReach <= kWrittenFileSize,
              "a short store's reach behind every field start");

}  // namespace detail

// The file a text-to-binary run writes when no option changes anything.
inline constexpr std::array<std::uint8_t, kWrittenFileSize> kInitialFile = detail::initial_file();

// The image also counts, for each field, how many of its leading bytes have
// been changed: what a run over part of an option file reports.
class SettingsImage {
public:
    // Positions of spare fields behind the file, which stores aimed at no
    // item go to: options applied without a branch on their kind store
    // numbers and a text each, and those they do not set go there. Every
    // position above kSpareText names the spare number.
    static constexpr std::uint8_t kSpareNumber = detail::kSpareNumber;
    static constexpr std::uint8_t kSpareText = detail::kSpareText;
    // What the spare text holds before its terminator: more than any item.
    static constexpr std::size_t kSpareTextRoom = detail::kSpareTextLength - 1;

    SettingsImage() { std::copy(kInitialFile.begin(), kInitialFile.end(), file_.begin()); }

    // The data field of a written item (the caller names a written item).
    // Whoever changes it says how much with mark_changed.
    std::span<std::uint8_t> field(std::uint16_t identifier) {
        const std::size_t position = *item_position(identifier);
        return {file_.data() + detail::kOffsetsWithSpares[position], kItems[position].length};
    }
    // The first count bytes of the item's field have been changed.
    void mark_changed(std::uint16_t identifier, std::size_t count) {
        mark_changed_at(position_of(identifier), count);
    }
    void set_number(std::uint16_t identifier, std::uint16_t value) {
        set_number_at(position_of(identifier), value);
    }
    std::uint16_t number(std::uint16_t identifier) { return load_u16(field(identifier).data()); }

    // The kItems position of a written item, as the ..._at members take it.
    static constexpr std::uint8_t position_of(std::uint16_t identifier) {
        return static_cast<std::uint8_t>(*item_position(identifier));
    }

    // By kItems position of a written number item, or a spare number's.
    void set_number_at(std::uint8_t position, std::uint16_t value) {
        store_u16(file_.data() + detail::kOffsetsWithSpares[position], value);
        changed_[position] = 2;  // all of it
    }
    // Stores the first length bytes of text, cut to what the field of a
    // written string item (or kSpareText) holds before its terminator, and the
    // terminator behind them; the bytes after it stay. kShortTextReach bytes
    // from text must be readable. Returns how many bytes of text it kept.
    std::size_t set_text_at(std::uint8_t position, const std::uint8_t* text, std::size_t length) {
        const std::size_t kept = std::min<std::size_t>(length, detail::kRoomsWithSpares[position]);
        std::uint8_t* field = file_.data() + detail::kOffsetsWithSpares[position];
        if (kept >= kShortTextReach) [[unlikely]] {
            std::copy_n(text, kept, field);
            field[kept] = 0;
        } else {
            // Every field start has a short store's reach of the file (or
            // the spare room) behind it.
            store_short_text(field, text, kept);
        }
        mark_changed_at(position, kept + 1);
        return kept;
    }

    // The leading bytes of the item's field that have been changed.
    std::span<const std::uint8_t> changed_bytes(std::uint16_t identifier) const {
        const std::size_t position = *item_position(identifier);
        return {file_.data() + detail::kOffsetsWithSpares[position], changed_[position]};
    }

    // The whole binary configuration file for the current values.
    std::span<const std::uint8_t> file_bytes() const { return std::span(file_).first(kWrittenFileSize); }

private:
    void mark_changed_at(std::uint8_t position, std::size_t count) {
        changed_[position] = std::max(changed_[position], static_cast<std::uint8_t>(count));
    }

    // How many bytes from the start of each item's field have been changed,
    // by position.
    std::array<std::uint8_t, detail::kPositions> changed_{};
    std::array<std::uint8_t, kWrittenFileSize + detail::kSpareNumberLength + detail::kSpareTextLength> file_;
};

}  // namespace optswap
