// The messages the program prints, spelled out independently of its code so
// that a changed message fails the tests.
#pragma once

#include <string_view>

namespace optswap::testing {

inline constexpr std::string_view kUsage = "Usage: OPTSWAP SrcFile [DstFile]\n";
inline constexpr std::string_view kSameFileReport = "Source and destination are the same file\n";
inline constexpr std::string_view kSuspiciousVersion = "Suspicious version\n";
inline constexpr std::string_view kWriteError = "Error writing on destination file\n";
inline constexpr std::string_view kReadError = "Error reading source file\n";
inline constexpr std::string_view kEndOfSource = "Unexpected end of file on source file\n";
inline constexpr std::string_view kInvalidItem = "Invalid configuration item\n";

}  // namespace optswap::testing
