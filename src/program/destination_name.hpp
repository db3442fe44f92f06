// The destination's name as the program reads it: names that can never be
// written, names of descriptors the program inherited, and symbolic links
// followed to the file they finally name.
#pragma once

#include "program/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace optswap {

// Failed, with the errno value to report, for a name the system can never
// open for writing (empty, ending in "/" on a file that is not a directory,
// a directory, too long). Costs no more than one stat.
Result check_usable_name(const char* name);

// The descriptor a name stands for when it names one the program inherited:
// /dev/stdout, /dev/stderr, /dev/stdin, /dev/fd/N or /proc/self/fd/N.
std::optional<int> inherited_descriptor(std::string_view name);

// Follows symbolic links to the file they finally name, which may not exist
// yet, or to the name of an inherited descriptor.
std::string resolve_symbolic_links(std::string path);

// The directory a path names its file in, and the file's name there.
std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);

}  // namespace optswap
