// Tells a binary configuration file from an option file by its first bytes.
#pragma once

#include <cstdint>
#include <span>

namespace optswap {

enum class HeaderVerdict {
    option_file,         // anything but the binary header
    binary,              // the header, version 0x0100
    suspicious_version,  // the header with a version whose low byte is not 0
};

// Judges the first bytes of a file (fewer than a header's only at its end).
HeaderVerdict judge_header(std::span<const std::uint8_t> first_bytes);

}  // namespace optswap
