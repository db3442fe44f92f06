// The run of the scripting form of the command line (command_line.hpp): no
// banner, the result alone on its destination, and every message and
// finding on standard error, a line each (diagnostic_line.hpp).
#pragma once

namespace optswap {

struct DestinationCalls;

// Runs the scripting form; returns the exit status (exit_status.hpp).
int run_scripting_form(int argc, const char* const* argv, const DestinationCalls& calls);

}  // namespace optswap
