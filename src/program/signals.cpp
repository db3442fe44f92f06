// The handler of the termination signals and the cleanup it runs.
#include "program/signals.hpp"

#include "program/interruption.hpp"

#include <atomic>

namespace optswap {

namespace {

// Set and read apart, but the handler interrupts the one thread that sets
// them: the context is set before the cleanup and forgotten after it.
std::atomic<InterruptionCleanup> g_cleanup{nullptr};
std::atomic<void*> g_cleanup_context{nullptr};
static_assert(std::atomic<InterruptionCleanup>::is_always_lock_free &&
              std::atomic<void*>::is_always_lock_free, "read by a signal handler");

// An interrupted run leaves no unfinished file, then ends as the signal would.
extern "C" void clean_up_and_reraise(int signal) {
    if (const InterruptionCleanup cleanup = g_cleanup.load())
        cleanup(g_cleanup_context.load());
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Those the system defines, each found by its macro: SIGSTKFLT and SIGPWR
// are Linux's, SIGEMT and SIGLOST other systems'. SIGPOLL is POSIX's name of
// the I/O signal, which some systems call SIGIO too; where SIGIO has no
// such name (macOS, the BSDs), it is ignored by default, as are SIGINFO and
// SIGTHR there, so none of them is caught.
constexpr int kNamedTerminationSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

}  // namespace

sigset_t termination_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kNamedTerminationSignals)
        sigaddset(&signals, signal);
#ifdef SIGRTMIN
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        sigaddset(&signals, signal);
#endif
    return signals;
}

void report_file_size_limit_as_failed_write() { std::signal(SIGXFSZ, SIG_IGN); }

void clean_up_on_interruption(InterruptionCleanup cleanup, void* context) {
    g_cleanup_context.store(context);
    g_cleanup.store(cleanup);
    struct sigaction action {};
    action.sa_handler = clean_up_and_reraise;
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

void forget_interruption_cleanup(void* context) {
    if (g_cleanup_context.load() != context)
        return;
    g_cleanup.store(nullptr);
    g_cleanup_context.store(nullptr);
}

InterruptionDeferred::InterruptionDeferred() : blocked_(termination_signals()) {}
InterruptionDeferred::~InterruptionDeferred() = default;

// A signal ignored from the start waits too, but is dropped when it may come.
bool InterruptionDeferred::interruption_waiting() const {
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    const sigset_t interruptions = termination_signals();
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigismember(&interruptions, signal) == 1 && sigismember(&pending, signal) == 1 &&
            sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            return true;
    }
    return false;
}

void InterruptionDeferred::until_the_process_ends() { blocked_.keep_blocked(); }

}  // namespace optswap
