// The signals that end a run, and what the program does on them.
#pragma once

#include "io/signal_mask.hpp"

#include <array>
#include <csignal>

namespace optswap {

// The signals on which an unfinished destination file is removed.
inline constexpr std::array<int, 4> kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t termination_signals();

// Keeps the termination signals away while it lives: while a file on disk
// and the record of the unfinished file change together.
class TerminationSignalsBlocked {
public:
    TerminationSignalsBlocked() : blocked_(termination_signals()) {}

private:
    SignalsBlocked blocked_;
};

// On each termination signal not ignored already: remove the unfinished
// destination file, then end by that signal.
void clean_up_on_termination_signals();

}  // namespace optswap
