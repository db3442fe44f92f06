// The messages the program prints, spelled out independently of its code so
// that a changed message fails the tests.
#pragma once

#include "io/conversion_abort.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace optswap::testing {

inline constexpr std::string_view kUsage = "Usage: OPTSWAP SrcFile [DstFile]\n";
inline constexpr std::string_view kSameFileReport = "Source and destination are the same file\n";
inline constexpr std::string_view kSuspiciousVersion = "Suspicious version\n";
inline constexpr std::string_view kWriteError = "Error writing on destination file\n";
inline constexpr std::string_view kReadError = "Error reading source file\n";
inline constexpr std::string_view kEndOfSource = "Unexpected end of file on source file\n";
inline constexpr std::string_view kInvalidItem = "Invalid configuration item\n";
inline constexpr std::string_view kOutOfMemory = "Not enough memory\n";

// The message of the ConversionAbort that run throws, or nothing if it returns.
template <class Run>
std::optional<std::string> abort_message(Run run) {
    try {
        run();
    } catch (const ConversionAbort& abort) {
        return std::string(abort.message);
    }
    return std::nullopt;
}

}  // namespace optswap::testing
