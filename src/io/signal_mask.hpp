// A scope that keeps signals from the calling thread.
#pragma once

#include <csignal>
#include <pthread.h>

namespace optswap {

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
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

}  // namespace optswap
