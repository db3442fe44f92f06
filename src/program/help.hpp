// What --help and --version print after the banner, and the command line
// of the scripting form, which its usage errors show too.
#pragma once

#include <string_view>

namespace optswap {

#define OPTSWAP_SCRIPTING_COMMAND "optswap [OPTION]... [--] SrcFile [DstFile]"
inline constexpr std::string_view kScriptingCommand = OPTSWAP_SCRIPTING_COMMAND;

// How the help names the null device and the manual on each system.
#if defined(_WIN32)
#define OPTSWAP_NULL_DEVICE "NUL"
#define OPTSWAP_MANUAL "optswap.txt, beside optswap.exe"
#else
#define OPTSWAP_NULL_DEVICE "/dev/null"
#define OPTSWAP_MANUAL "man optswap"
#endif

// What --help prints after the usage line, which a wrong command line
// prints too (run.cpp).
inline constexpr std::string_view kHelpText =
    "Converts one set of configuration settings between a binary configuration\n"
    "file and an option file, in the direction the source's first bytes call for.\n"
    "Without DstFile the result goes to DAZOVI.CFG (from a binary configuration\n"
    "file) or OXCONFIG.OX (from an option file) in the current directory.\n"
    "optswap SrcFile " OPTSWAP_NULL_DEVICE " checks SrcFile without writing anything.\n"
    "\n"
    "For scripts and editors: " OPTSWAP_SCRIPTING_COMMAND "\n"
    "  --check             judge SrcFile and write nothing: status 1 for a warning\n"
    "  --strict            convert, but a warning fails the run: status 1, nothing\n"
    "                      written, an existing DstFile left as it was\n"
    "  --to=binary         refuse a source that converts to an option file: status 1\n"
    "  --to=options        refuse a source that converts to a binary file: status 1\n"
    "  --output=NAME       the destination, named before SrcFile\n"
    "  --diagnostics=json  every line on standard error a JSON object\n"
    "  -                   standard input as SrcFile, standard output as DstFile;\n"
    "                      SrcFile - without DstFile writes standard output\n"
    "A command line is in this form when its first argument is -- or a long\n"
    "option other than --help and --version, or when SrcFile or DstFile is -.\n"
    "Then no banner is shown, only the result goes to the destination, and every\n"
    "message goes to standard error, one a line: FILE:LINE:COLUMN: SEVERITY: TEXT.\n"
    "Any other command line is classic: optswap FILE --check writes a file named\n"
    "--check. Files named - or --name are reached as ./- and ./--name.\n"
    "\n"
    "Exit status: 0 converted; 255 a wrong command line or a failed conversion;\n"
    "3 a file cannot be opened, or source and destination are the same file.\n"
    "For scripts also 1: a warning under --check or --strict, or a refused --to.\n"
    "Manual: " OPTSWAP_MANUAL "\n";

#undef OPTSWAP_SCRIPTING_COMMAND
#undef OPTSWAP_NULL_DEVICE
#undef OPTSWAP_MANUAL

// "optswap" and the version the build was made with, then the license.
inline constexpr std::string_view kVersionText =
    "optswap " OPTSWAP_VERSION "\n"
    "License: MIT\n";

}  // namespace optswap
