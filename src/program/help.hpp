// What --help and --version print after the banner.
#pragma once

#include <string_view>

namespace optswap {

// What --help prints after the usage line, which a wrong command line
// prints too (run.cpp).
inline constexpr std::string_view kHelpText =
    "Converts one set of configuration settings between a binary configuration\n"
    "file and an option file, in the direction the source's first bytes call for.\n"
    "Without DstFile the result goes to DAZOVI.CFG (from a binary configuration\n"
    "file) or OXCONFIG.OX (from an option file) in the current directory.\n"
    "optswap SrcFile /dev/null checks SrcFile without writing anything.\n"
    "\n"
    "Exit status: 0 converted; 255 a wrong command line or a failed conversion;\n"
    "3 a file cannot be opened, or source and destination are the same file.\n"
    "Manual: man optswap\n";

// "optswap" and the version the build was made with, then the license.
inline constexpr std::string_view kVersionText =
    "optswap " OPTSWAP_VERSION "\n"
    "License: MIT\n";

}  // namespace optswap
