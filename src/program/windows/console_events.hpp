// Ctrl+C, Ctrl+Break and the closing of the console, which end a run on
// Windows, and what the program does before they do.
#pragma once

namespace optswap {

// What runs before a console event ends the process, given the context it
// was set with. The system runs it on a thread of its own.
using ConsoleCleanup = void (*)(void* context);

// On each console event that ends the process: run cleanup(context), then
// end as the event would. One cleanup at a time; a later one takes the
// place of the earlier.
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
