// The program's run: command line, files, one conversion, exit status.
#pragma once

namespace optswap {

inline constexpr int kOpenFailureStatus = 3;

// Runs optswap on the command line; messages go to standard output, the
// report of a file that cannot be opened to standard error. Returns the exit
// status: 0, ConversionAbort::kStatus, or kOpenFailureStatus.
int run_optswap(int argc, const char* const* argv);

}  // namespace optswap
