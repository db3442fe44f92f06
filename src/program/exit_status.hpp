// The program's exit statuses.
#pragma once

#include "io/conversion_abort.hpp"

namespace optswap {

inline constexpr int kConvertedStatus = 0;
// A wrong command line, or a conversion that failed.
inline constexpr int kFailedStatus = ConversionAbort::kStatus;
// A file that cannot be opened, or a destination that is the source.
inline constexpr int kOpenFailureStatus = 3;
// The scripting form only: a warning under --check or --strict, or a source
// that calls for the other direction than --to asks for.
inline constexpr int kRefusedStatus = 1;

}  // namespace optswap
