/*
 * Recognizes a binary source by peeking at its first 38 bytes and consumes them only after they
 * match.
 */
#include "config/header_test.hpp"

#include "config/file_format.hpp"

#include <algorithm>

namespace optswap {

namespace {

bool header_matches(std::span<const std::uint8_t> header) {
    // Keeps the iterators below inside the span when fewer bytes were peeked.
    if (header.size() < kHeaderSize)
        return false;
    const auto fixed_start = header.begin() + kSignature.size();
    const auto version = fixed_start + kFixedBlock.size();
    // Only the version's high byte, stored second, decides here: 0x0105 still matches and merely
    // draws a warning.
    return std::equal(kSignature.begin(), kSignature.end(), header.begin()) &&
           std::equal(kFixedBlock.begin(), kFixedBlock.end(), fixed_start) &&
           version[1] == (kVersion >> 8);
}

}  // namespace

bool detect_binary_source(ByteSource& source, ByteSink& messages) {
    const std::span<const std::uint8_t> header = source.peek(kHeaderSize);
    if (!header_matches(header)) {
        source.clear_indicators();
        return false;
    }
    if (header[kHeaderSize - 2] != (kVersion & 0xFF))
        messages.write("Suspicious version\n");
    source.skip(kHeaderSize);
    return true;
}

}  // namespace optswap
