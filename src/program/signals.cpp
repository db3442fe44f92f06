#include "program/signals.hpp"

#include "program/destination.hpp"

namespace optswap {

namespace {

// An interrupted run leaves no temporary file, then ends as the signal would.
extern "C" void remove_unfinished_file_and_reraise(int signal) {
    remove_unfinished_file();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kTerminationSignals)
        sigaddset(&signals, signal);
    return signals;
}

void clean_up_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = remove_unfinished_file_and_reraise;
    action.sa_mask = termination_signals();
    for (const int signal : kTerminationSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

}  // namespace optswap
