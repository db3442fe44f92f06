// Ctrl+C, Ctrl+Break and the closing of the console, which end a run on
// Windows, and what the program does before they do.
#pragma once

namespace optswap {

// Makes each console event end the process at once, with the status
// Windows gives a process that Ctrl+C ends (STATUS_CONTROL_C_EXIT), after
// the cleanup set below, if any. Called once, when the program starts.
void end_on_console_events();

// What runs before a console event ends the process, given the context it
// was set with. The system runs it on a thread of its own.
using ConsoleCleanup = void (*)(void* context);

// On each console event: run cleanup(context) before the process ends. One
// cleanup at a time; a later one takes the place of the earlier.
void clean_up_on_console_events(ConsoleCleanup cleanup, void* context);

// Makes the events run nothing more for context, which is going away.
void forget_console_cleanup(void* context);

// Keeps the cleanup from running while it lives: while a file on disk and
// the record the cleanup reads change together. The cleanup, once begun,
// keeps every later scope waiting until the process ends.
class ConsoleEventsHeld {
public:
    ConsoleEventsHeld();
    ~ConsoleEventsHeld();
    ConsoleEventsHeld(const ConsoleEventsHeld&) = delete;
    ConsoleEventsHeld& operator=(const ConsoleEventsHeld&) = delete;
};

}  // namespace optswap
