// The signals that end a run, and what the program does on them.
#pragma once

#include "io/signal_mask.hpp"

#include <csignal>

namespace optswap {

// Every signal whose default action ends the process, but those that report
// a fault of the program itself (SIGSEGV and its kind) and SIGKILL and
// SIGSTOP, which cannot be caught.
sigset_t termination_signals();

// Keeps the termination signals away while it lives: while a file on disk
// and the record of the unfinished file change together.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked() : blocked_(termination_signals()) {}

private:
    SignalsBlocked blocked_;
};

// A file-size limit makes a write fail instead of ending the run, so it is
// reported like any other failed write.
void report_file_size_limit_as_failed_write();

// What a termination signal runs before it ends the process, given the
// context it was set with. It must be async-signal-safe.
using TerminationCleanup = void (*)(void* context);

// On each termination signal not ignored already: run cleanup(context), then
// end by that signal. Needed only once a file with a name may be left
// behind: until then the signal's own action leaves nothing. One cleanup at
// a time; a later one takes the place of the earlier.
void clean_up_on_termination_signals(TerminationCleanup cleanup, void* context);

// Makes the signals run nothing more for context, which is going away.
void forget_termination_cleanup(void* context);

}  // namespace optswap
