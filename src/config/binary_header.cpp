/*
 * Classifies a file by comparing its opening bytes with the signature, fixed block and version of
 * a binary configuration.
 */
#include "config/binary_header.hpp"

#include "config/file_format.hpp"

#include <algorithm>

namespace optswap {

HeaderVerdict judge_header(std::span<const std::uint8_t> first_bytes) {
    // Must precede the iterator arithmetic below, which does no bounds checks.
    if (first_bytes.size() < kHeaderSize)
        return HeaderVerdict::option_file;
    const auto fixed_start = first_bytes.begin() + kSignature.size();
    const auto version = fixed_start + kFixedBlock.size();
    // The version is stored low byte first, so bytes 05 01 end up suspicious, while 00 02 mean an
    // option file.
    if (!std::equal(kSignature.begin(), kSignature.end(), first_bytes.begin()) ||
        !std::equal(kFixedBlock.begin(), kFixedBlock.end(), fixed_start) ||
        version[1] != (kVersion >> 8))
        return HeaderVerdict::option_file;
    return version[0] == (kVersion & 0xFF) ? HeaderVerdict::binary
                                           : HeaderVerdict::suspicious_version;
}

}  // namespace optswap
