// The signals that end a run, and what the program does on them: the
// interruption of a run on POSIX systems (interruption.hpp).
#pragma once

#include <csignal>

namespace optswap {

// Every signal whose default action ends the process, but those that report
// a fault of the program itself (SIGSEGV and its kind), SIGXFSZ (below) and
// SIGKILL and SIGSTOP, which cannot be caught. Each is an interruption: it ends the run
// by that signal once the cleanup has run, but for a signal ignored already,
// which stays ignored.
sigset_t termination_signals();

// A file-size limit makes a write fail instead of ending the run, so it is
// reported like any other failed write.
void report_file_size_limit_as_failed_write();

}  // namespace optswap
