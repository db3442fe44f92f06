// The program's exit statuses.
#pragma once

#include "io/conversion_abort.hpp"

namespace optswap {

inline constexpr int kConvertedStatus = 0;
// A wrong command line, or a conversion that failed.
inline constexpr int kFailedStatus = ConversionAbort::kStatus;
// A file that cannot be opened, or a destination that is the source.
inline constexpr int kOpenFailureStatus = 3;

}  // namespace optswap
