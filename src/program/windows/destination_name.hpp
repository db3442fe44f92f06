// The destination's name as the program reads it on Windows: names that can
// never be written.
#pragma once

#include "program/result.hpp"

namespace optswap {

// Failed, with the errno value to report, for a name that can never be
// written: empty, not UTF-8, a folder, or in a folder that is missing.
Result check_usable_name(const char* name);

}  // namespace optswap
