/*
 * Builds the one header a binary file must carry at compile time, matches a file's opening bytes
 * against it, and picks the verdict from the match, the length and the version's low byte.
 */
#include "config/binary_header.hpp"

#include "config/file_format.hpp"

#include <algorithm>
#include <array>

namespace optswap {

namespace {

constexpr std::array<std::uint8_t, kHeaderSize> written_header() {
    std::array<std::uint8_t, kHeaderSize> header{};
    auto out = std::copy(kSignature.begin(), kSignature.end(), header.begin());
    out = std::copy(kFixedBlock.begin(), kFixedBlock.end(), out);
    // Low byte first: 0x0100 is stored as 00 01, in the header's last two bytes.
    out[0] = kVersion & 0xFF;
    out[1] = kVersion >> 8;
    return header;
}

constexpr std::array<std::uint8_t, kHeaderSize> kWrittenHeader = written_header();
// A reader takes any byte here, warning of one that is not 0.
constexpr std::size_t kVersionLowByte = kHeaderSize - 2;

// Whether bytes (at most a header's) are the first bytes of a header.
bool starts_the_header(std::span<const std::uint8_t> bytes) {
    // An empty span matches too, so the caller must still check the length.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i != kVersionLowByte && bytes[i] != kWrittenHeader[i])
            return false;
    return true;
}

}  // namespace

HeaderVerdict judge_header(std::span<const std::uint8_t> first_bytes) {
    const auto header = first_bytes.first(std::min(first_bytes.size(), kHeaderSize));
    if (!starts_the_header(header))
        return HeaderVerdict::option_file;
    if (header.size() < kHeaderSize)
        return header.size() >= kShortestCutHeader ? HeaderVerdict::cut_header : HeaderVerdict::option_file;
    // The high byte has already matched, so 0x0105 is suspicious while 0x0200 was an option file
    // above.
    return header[kVersionLowByte] == kWrittenHeader[kVersionLowByte] ? HeaderVerdict::binary
                                                                      : HeaderVerdict::suspicious_version;
}

}  // namespace optswap
