// Console events on Windows: one that comes before the commit runs the
// cleanup and ends the process; one that comes once the commit has begun
// waits for the run to end it with the run's own status. Each runs in a
// process of its own, which the event may end.
#include "program/interruption.hpp"
#include "program/windows/console_events.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <windows.h>

namespace optswap {
namespace {

constexpr int kRunsOwnStatus = 7;

void mark_cleaned(void*) {
    std::fputs("cleaned up\n", stderr);
    std::fflush(stderr);
}

// Holds the interruption off while an event comes, and waits until it has.
void event_while_deferred(bool commit_begun) {
    clean_up_on_interruption(mark_cleaned, nullptr);
    {
        InterruptionDeferred deferred;
        std::thread([] { clean_up_and_end(CTRL_C_EVENT); }).detach();
        for (int i = 0; i < 5000 && !deferred.interruption_waiting(); ++i)
            Sleep(1);
        if (!deferred.interruption_waiting())
            std::exit(1);
        if (commit_begun)
            deferred.until_the_process_ends();
    }
    Sleep(200);  // long enough for the event's thread to take its turn
    std::exit(kRunsOwnStatus);
}

TEST(ConsoleEvents, BeforeTheCommitEndTheRunAfterItsCleanup) {
    EXPECT_EXIT(event_while_deferred(false), ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT)),
                "cleaned up");
}

TEST(ConsoleEvents, OnceTheCommitHasBegunWaitForTheRunToEnd) {
    EXPECT_EXIT(event_while_deferred(true), ::testing::ExitedWithCode(kRunsOwnStatus), "^$");
}

}  // namespace
}  // namespace optswap
