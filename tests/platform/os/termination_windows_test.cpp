// The record of a termination request on Windows: the console events, delivered to this very
// process as the system delivers them.

#include "platform/os/termination.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "test_support.h"

namespace platform {
namespace {

// Delivers console event `event` to this process as the system does: on a thread of its own,
// started at CtrlRoutine with the event as its argument; returns once the handlers have run.
// Wine's GenerateConsoleCtrlEvent sends Ctrl+C only (Ctrl+Break: not implemented).
void DeliverConsoleEvent(DWORD event) {
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    ASSERT_NE(routine, nullptr);
    HANDLE thread =
        ::CreateThread(nullptr, 0, routine,
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(event)), 0, nullptr);
    ASSERT_NE(thread, nullptr) << ::GetLastError();
    EXPECT_EQ(::WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ::CloseHandle(thread);
}

// Registered before the program's handler, so reached only if that one lets an event through:
// without it an event would end the test program, with status 0 under Wine, which ctest counts
// as a pass.
std::atomic<bool> g_fallbackReached{false};
BOOL WINAPI Fallback(DWORD) {
    g_fallbackReached = true;
    return TRUE;
}

TEST(Termination, TheFirstConsoleEventIsKeptAndLaterOnesChangeNothing) {
    // A console of the test's own: an event for all the processes of its console (group 0)
    // reaches this one alone, never the ctest that started it.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    // Ctrl+C ignored, as a parent that starts the program in a process group of its own leaves
    // it.
    ASSERT_TRUE(::SetConsoleCtrlHandler(nullptr, TRUE)) << ::GetLastError();
    ASSERT_TRUE(::SetConsoleCtrlHandler(Fallback, TRUE)) << ::GetLastError();
    EXPECT_EQ(TerminationRequested(), "");
    CatchTerminationRequests();
    EXPECT_EQ(TerminationRequested(), "");
    // Through the console; the handler runs on a thread of the system's. Left to the default
    // handler, the event would end the test program.
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    ASSERT_TRUE(vokrin_test::WaitUntil([] { return !TerminationRequested().empty(); },
                                       std::chrono::seconds(5)));
    EXPECT_EQ(TerminationRequested(), "CTRL_C");
    const DWORD laterEvents[] = {CTRL_BREAK_EVENT, CTRL_C_EVENT};
    for (const DWORD event : laterEvents) {
        SCOPED_TRACE(event);
        DeliverConsoleEvent(event);
        EXPECT_EQ(TerminationRequested(), "CTRL_C");
    }
    EXPECT_FALSE(g_fallbackReached);
}

}  // namespace
}  // namespace platform
