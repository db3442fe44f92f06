// optswap SrcFile [DstFile]: converts between a binary configuration file and
// an option file, in the direction the source's first bytes call for.
#include "driver/destination.hpp"
#include "driver/run.hpp"
#include "driver/signals_blocked.hpp"

#include <csignal>

namespace {

// An interrupted run leaves no temporary file, then ends as the signal would.
extern "C" void remove_unfinished_file_and_reraise(int signal) {
    optswap::remove_unfinished_file();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void clean_up_on_termination_signals() {
    struct sigaction action {};
    action.sa_handler = remove_unfinished_file_and_reraise;
    action.sa_mask = optswap::termination_signals();
    for (const int signal : optswap::kTerminationSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    clean_up_on_termination_signals();
    return optswap::run_optswap(argc, argv);
}
