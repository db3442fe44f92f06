#include "findings/source_text.hpp"

#include <algorithm>
#include <string>

namespace optswap {

namespace {

constexpr std::array<std::uint8_t, 2> kUtf16LittleEndianMark = {0xFF, 0xFE};
constexpr std::array<std::uint8_t, 2> kUtf16BigEndianMark = {0xFE, 0xFF};

template <std::size_t N>
bool starts_with(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& start) {
    return bytes.size() >= N && std::equal(start.begin(), start.end(), bytes.begin());
}

// Whether the bytes at offsets of one parity are all zero and those of the
// other none.
bool zero_at_every_other_byte(std::span<const std::uint8_t> bytes, std::size_t zero_parity) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if ((bytes[i] == 0) != (i % 2 == zero_parity))
            return false;
    return true;
}

std::optional<std::string> utf16_sign(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, kUtf16LittleEndianMark))
        return "it starts with the byte-order mark FF FE";
    if (starts_with(bytes, kUtf16BigEndianMark))
        return "it starts with the byte-order mark FE FF";
    if (bytes.size() >= 2 && (zero_at_every_other_byte(bytes, 0) || zero_at_every_other_byte(bytes, 1)))
        return "every other byte of its start is zero";
    return std::nullopt;
}

std::optional<std::string> binary_sign(std::span<const std::uint8_t> bytes) {
    if (const auto zero = std::find(bytes.begin(), bytes.end(), 0); zero != bytes.end())
        return "a zero byte at offset " + std::to_string(zero - bytes.begin());
    const auto controls = static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), is_not_text));
    if (controls > kMostControlBytesOfText)
        return std::to_string(controls) + " of its first " + std::to_string(bytes.size()) +
               " bytes are control bytes";
    return std::nullopt;
}

}  // namespace

std::optional<Finding> no_option_file(std::span<const std::uint8_t> first_bytes) {
    const auto start = first_bytes.first(std::min(first_bytes.size(), kJudgedStart));
    if (const auto sign = utf16_sign(start))
        return Finding{FindingCode::utf16_text, 0, "UTF-16 text, not an option file: " + *sign};
    if (const auto sign = binary_sign(start))
        return Finding{FindingCode::binary_data, 0, "binary data, not an option file: " + *sign};
    return std::nullopt;
}

bool holds_no_text(std::span<const std::uint8_t> first_bytes) {
    return first_bytes.empty() ||
           std::equal(first_bytes.begin(), first_bytes.end(), kUtf8ByteOrderMark.begin(), kUtf8ByteOrderMark.end());
}

}  // namespace optswap
