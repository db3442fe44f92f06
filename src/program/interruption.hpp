// A run ended from outside before it is done: by a termination signal on
// POSIX systems (signals.cpp), by Ctrl+C, Ctrl+Break or the closing of the
// console on Windows (windows/console_events.cpp). The process then ends as
// it was told to, but first removes the file the run was making, so it
// leaves no unfinished file behind.
#pragma once

#include "io/signal_mask.hpp"

namespace optswap {

// What runs before an interruption ends the process, given the context it
// was set with. On POSIX systems a signal handler runs it, so it must be
// async-signal-safe; on Windows a thread of the system's.
using InterruptionCleanup = void (*)(void* context);

// On each interruption: run cleanup(context), then end the process. Needed
// only once a file with a name may be left behind. One cleanup at a time; a
// later one takes the place of the earlier.
void clean_up_on_interruption(InterruptionCleanup cleanup, void* context);

// Makes an interruption run nothing more for context, which is going away.
void forget_interruption_cleanup(void* context);

// Keeps the cleanup from running while it lives: while a file on disk and
// the record the cleanup reads change together. An interruption meanwhile
// waits for the end of the scope.
class InterruptionDeferred {
public:
    InterruptionDeferred();
    ~InterruptionDeferred();
    InterruptionDeferred(const InterruptionDeferred&) = delete;
    InterruptionDeferred& operator=(const InterruptionDeferred&) = delete;

    // Whether an interruption came in the scope, and ends the run at its end.
    bool interruption_waiting() const;

    // Defers every interruption from now on until the process ends, which
    // drops it: once the user's file has begun to change, the run finishes,
    // so that its status tells what became of the file. Only in a scope
    // that no other of its kind encloses.
    void until_the_process_ends();

private:
#if !defined(_WIN32)
    SignalsBlocked blocked_;  // the termination signals
#endif
};

}  // namespace optswap
