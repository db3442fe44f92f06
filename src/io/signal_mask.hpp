// A scope that keeps signals from the calling thread.
#pragma once

#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#endif

namespace optswap {

#if defined(_WIN32)
// Windows sends no signal to a thread of the program's: a console's Ctrl+C
// runs its handler on a thread of its own. There is nothing to block.
class AllSignalsBlocked {};
#else
inline sigset_t all_signals() {
    sigset_t signals;
    sigfillset(&signals);
    return signals;
}

// Blocks signals in the calling thread while it lives; threads started
// meanwhile keep them blocked.
class SignalsBlocked {
public:
    explicit SignalsBlocked(const sigset_t& signals) {
        pthread_sigmask(SIG_BLOCK, &signals, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    // Keeps them blocked past the end of the scope: the calling thread's
    // mask as it is now is the one put back then.
    void keep_blocked() { pthread_sigmask(SIG_SETMASK, nullptr, &previous_); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

// Every signal, blocked while it lives.
class AllSignalsBlocked {
public:
    AllSignalsBlocked() : blocked_(all_signals()) {}

private:
    SignalsBlocked blocked_;
};
#endif

}  // namespace optswap
