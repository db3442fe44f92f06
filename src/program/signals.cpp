#include "program/signals.hpp"

#include "program/destination.hpp"

namespace optswap {

namespace {

// An interrupted run leaves no unfinished file, then ends as the signal would.
extern "C" void remove_unfinished_file_and_reraise(int signal) {
    remove_unfinished_file();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kNamedTerminationSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
    SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
};

}  // namespace

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kNamedTerminationSignals)
        sigaddset(&signals, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&signals, signal);
    return signals;
}

void report_file_size_limit_as_failed_write() { std::signal(SIGXFSZ, SIG_IGN); }

void clean_up_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = remove_unfinished_file_and_reraise;
    action.sa_mask = termination_signals();
    // One call a signal sets the handler and tells the action before. A
    // signal ignored by whoever started us stays ignored: it is put back,
    // and one that came meanwhile waits, blocked, and is dropped then.
    const SignalsBlocked blocked(action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction previous {};
        if (sigismember(&action.sa_mask, signal) == 1 && sigaction(signal, &action, &previous) == 0 &&
            previous.sa_handler == SIG_IGN)
            sigaction(signal, &previous, nullptr);
    }
}

}  // namespace optswap
