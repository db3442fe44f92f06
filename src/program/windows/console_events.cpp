// The console control handler and the cleanup it runs.
#include "program/windows/console_events.hpp"

#include "program/interruption.hpp"

#include <atomic>
#include <windows.h>

namespace optswap {

namespace {

// Changed only while the lock is held, by the main thread or the handler.
SRWLOCK g_lock = SRWLOCK_INIT;
InterruptionCleanup g_cleanup = nullptr;
void* g_cleanup_context = nullptr;
bool g_run_finishes = false;  // the commit has begun

std::atomic<bool> g_event_came{false};

}  // namespace

// Every event a console sends ends the process by default. This leaves no
// unfinished file, then ends it as Windows ends a process on Ctrl+C, at once
// and with the status that says so, whatever the main thread is doing: it
// must not go on making files. (Left to the system's own handler, wine ends
// it with status 0, as if it had succeeded.) Once the commit has begun, the
// event waits for the run to end the process with its own status; the
// system runs each handler on a thread of its own, so this one may wait.
BOOL WINAPI clean_up_and_end(DWORD) {
    g_event_came.store(true);
    AcquireSRWLockExclusive(&g_lock);
    if (g_run_finishes) {
        ReleaseSRWLockExclusive(&g_lock);
        Sleep(INFINITE);
    }
    if (g_cleanup != nullptr)
        g_cleanup(g_cleanup_context);
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void end_on_console_events() { SetConsoleCtrlHandler(clean_up_and_end, TRUE); }

void clean_up_on_interruption(InterruptionCleanup cleanup, void* context) {
    const InterruptionDeferred deferred;
    g_cleanup = cleanup;
    g_cleanup_context = context;
}

void forget_interruption_cleanup(void* context) {
    const InterruptionDeferred deferred;
    if (g_cleanup_context != context)
        return;
    g_cleanup = nullptr;
    g_cleanup_context = nullptr;
}

InterruptionDeferred::InterruptionDeferred() { AcquireSRWLockExclusive(&g_lock); }
InterruptionDeferred::~InterruptionDeferred() { ReleaseSRWLockExclusive(&g_lock); }

bool InterruptionDeferred::interruption_waiting() const { return g_event_came.load(); }

void InterruptionDeferred::until_the_process_ends() { g_run_finishes = true; }

}  // namespace optswap
