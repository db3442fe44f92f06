// Signal masks: the signals that end a run and are cleaned up after, and a
// scope that keeps signals from the calling thread.
#pragma once

#include <array>
#include <csignal>
#include <pthread.h>

namespace optswap {

// The signals on which an unfinished destination file is removed.
inline constexpr std::array<int, 4> kTerminationSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

inline sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kTerminationSignals)
        sigaddset(&signals, signal);
    return signals;
}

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
