// Ctrl+C, Ctrl+Break and the closing of the console, which end a run on
// Windows: the interruption of a run there (program/interruption.hpp).
#pragma once

#include <windows.h>

namespace optswap {

// Makes each console event end the process at once, with the status
// Windows gives a process that Ctrl+C ends (STATUS_CONTROL_C_EXIT), after
// the interruption's cleanup, if one is set. Called once, when the program
// starts. The cleanup, once begun, keeps every later deferring scope
// waiting until the process ends.
void end_on_console_events();

// What each console event runs, on a thread the system starts for it.
BOOL WINAPI clean_up_and_end(DWORD event);

}  // namespace optswap
