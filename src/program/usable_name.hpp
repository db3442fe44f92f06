// Names that can never be written, refused from the name alone: on POSIX
// systems in usable_name.cpp, on Windows in windows/usable_name.cpp.
#pragma once

#include "program/result.hpp"

namespace optswap {

// Failed, with the errno value to report, for a name the system can never
// open for writing: empty, a directory, in a directory that is missing, or
// ending in a separator where no directory is; on POSIX systems also too
// long, in a directory that is not one or cannot be searched, or the name of
// an inherited descriptor that cannot be written; on Windows also not UTF-8.
// Judged with at most two looks at the file system.
Result check_usable_name(const char* name);

}  // namespace optswap
