// Tells a binary configuration file from an option file by its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace optswap {

enum class HeaderVerdict {
    option_file,         // anything but the binary header
    binary,              // the header, version 0x0100
    suspicious_version,  // the header with a version whose low byte is not 0
    // The first 8 bytes of the header or more, and then the end of the file:
    // a binary configuration file cut inside its header, read as an option
    // file all the same.
    cut_header,
};

// The fewest bytes of a cut header that tell it from option text: "Orvex C ".
inline constexpr std::size_t kShortestCutHeader = 8;

// Judges the first bytes of a file (fewer than a header's only at its end).
HeaderVerdict judge_header(std::span<const std::uint8_t> first_bytes);

// Whether a file so judged is converted as a binary configuration file.
constexpr bool is_binary(HeaderVerdict verdict) {
    return verdict == HeaderVerdict::binary || verdict == HeaderVerdict::suspicious_version;
}

}  // namespace optswap
