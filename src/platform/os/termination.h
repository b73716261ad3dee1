#pragma once

// Requests from outside to end the program in order: on Linux the signals SIGTERM (a service
// stop), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal or session went away); on
// Windows the console's Ctrl+C, Ctrl+Break and close events, logoff and shutdown. One
// implementation per operating system (termination_linux.cpp, termination_windows.cpp).
//
// The handlers only record the request; the program polls for it and ends through its normal
// shutdown. Further requests while that shutdown runs are recorded as well and change nothing,
// so a second Ctrl+C never cuts the shutdown short.

#include <string>

namespace platform {

// Installs the handlers. Call once, early in the main thread, before any other thread starts.
// A signal that the parent set to be ignored is caught all the same: the program has no other
// orderly way to end on a signal.
void CatchTerminationRequests();

// The name of the first request caught ("SIGTERM", "SIGINT", "SIGHUP"; on Windows "CTRL_C",
// "CTRL_BREAK", "CLOSE", "LOGOFF", "SHUTDOWN"), or an empty string while none has come. Safe
// from any thread.
std::string TerminationRequested();

}  // namespace platform
