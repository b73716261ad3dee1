#include "platform/os/termination.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace platform {
namespace {

// The first console event caught, plus one; 0 while none.
std::atomic<DWORD> g_caught{0};

BOOL WINAPI RecordTermination(DWORD event) {
    DWORD none = 0;
    g_caught.compare_exchange_strong(none, event + 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process once this handler returns from these events: give the
        // program's shutdown the few seconds the system allows before it does.
        ::Sleep(4000);
    }
    return TRUE;
}

}  // namespace

void CatchTerminationRequests() {
    // A process started in a process group of its own (CREATE_NEW_PROCESS_GROUP), or by a
    // parent that ignores Ctrl+C, inherits Ctrl+C ignored: it is taken back, as the Linux side
    // catches a signal its parent ignored.
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(RecordTermination, TRUE);
}

std::string TerminationRequested() {
    const DWORD caught = g_caught.load();
    if (caught == 0) {
        return {};
    }
    switch (caught - 1) {
        case CTRL_C_EVENT:
            return "CTRL_C";
        case CTRL_BREAK_EVENT:
            return "CTRL_BREAK";
        case CTRL_CLOSE_EVENT:
            return "CLOSE";
        case CTRL_LOGOFF_EVENT:
            return "LOGOFF";
        case CTRL_SHUTDOWN_EVENT:
            return "SHUTDOWN";
        default:
            return "console event " + std::to_string(caught - 1);
    }
}

}  // namespace platform
