// Byte layout of the binary configuration file: a 38-byte header, item
// records (identifier, length, data; numbers 16-bit little-endian) and an
// end record.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace optswap {

namespace detail {
template <std::size_t N>
constexpr std::array<std::uint8_t, N> bytes_of(std::string_view text) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    return bytes;
}
}  // namespace detail

// "Orvex C Configuration File " (27 characters), then 0x1A and 0x00.
inline constexpr std::array<std::uint8_t, 29> kSignature =
    detail::bytes_of<29>(std::string_view("Orvex C Configuration File \x1A\0", 29));
inline constexpr std::array<std::uint8_t, 7> kFixedBlock = {0x01, 0x0D, 0x12, 0x17,
                                                            0x01, 0x1A, 0x00};
inline constexpr std::uint16_t kVersion = 0x0100;
inline constexpr std::size_t kHeaderSize = kSignature.size() + kFixedBlock.size() + 2;

inline constexpr std::size_t kRecordHeadSize = 4;
// A reader keeps at most this many data bytes of one record.
inline constexpr std::size_t kDataAreaSize = 128;

inline constexpr std::uint16_t kEndIdentifier = 0xFFFF;
inline constexpr std::array<std::uint8_t, 6> kEndRecord = {0xFF, 0xFF, 0x02, 0x00, 0x1A, 0x00};

constexpr std::uint16_t load_u16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Little-endian; one store where the processor is too.
constexpr void store_u16(std::uint8_t* bytes, std::uint16_t value) {
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
        std::memcpy(bytes, &value, sizeof value);
        return;
    }
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace optswap
