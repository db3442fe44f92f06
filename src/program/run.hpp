// The program's run: command line, files, one conversion, exit status.
#pragma once

namespace optswap {

struct DestinationCalls;

// Runs optswap on the command line. In the classic form messages go to
// standard output, the report of a file that cannot be opened to standard
// error; the scripting form (command_line.hpp) writes every message on
// standard error. Returns the exit status (exit_status.hpp).
int run_optswap(int argc, const char* const* argv);

// The same, with the destination written through calls (destination.hpp),
// which tests make fail.
int run_optswap(int argc, const char* const* argv, const DestinationCalls& calls);

}  // namespace optswap
