// The words that tell why a step failed, as a report of it gives them: on
// POSIX systems in failure_text.cpp, on Windows in windows/failure_text.cpp.
#pragma once

#include "program/result.hpp"

#include <string>

namespace optswap {

// The C library's text for the failure's errno value, or, for a system
// error that the system's own text tells better (on Windows a sharing
// violation, for which the errno value would say "Permission denied"), that
// text in UTF-8, without its line end and final period.
std::string failure_text(const Result& failure);

}  // namespace optswap
