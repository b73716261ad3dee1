// Process-wide facilities of the OS layer: the lock that keeps one copy of the panel per
// directory, and the record of a termination signal.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <string>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include <atomic>
#include <string>
#include <vector>

#include "platform/os/instance_lock.h"
#include "platform/os/process.h"
#include "platform/os/termination.h"
#include "test_support.h"

namespace platform {
namespace {

TEST(InstanceLock, OneHolderPerDirectoryUntilItLetsGo) {
    vokrin_test::TempDir a;
    vokrin_test::TempDir b;
    bool held = false;
    std::string error;
    auto first = InstanceLock::Acquire(a.path(), &held, &error);
    ASSERT_TRUE(first) << error;
    // However the held directory is spelt (Windows: its file system ignores case).
    std::vector<std::string> spellings = {a.path(), a.path() + "/", a / "."};
#ifdef _WIN32
    std::string upper = a.path();
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    spellings.push_back(upper);
    spellings.push_back(a.path() + "\\");
#endif
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        held = false;
        EXPECT_FALSE(InstanceLock::Acquire(spelling, &held, &error));
        EXPECT_TRUE(held);
    }
    EXPECT_TRUE(InstanceLock::Acquire(b.path(), &held, &error)) << "another directory is free";
    first.reset();
    EXPECT_TRUE(InstanceLock::Acquire(a.path(), &held, &error)) << error;

    // No directory to lock: refused, and the reason names the path.
    vokrin_test::WriteFile(b / "a-file", "");
    for (const std::string& path : {a / "missing", b / "a-file"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(InstanceLock::Acquire(path, &held, &error));
        EXPECT_FALSE(held);
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

#ifdef _WIN32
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
#else
TEST(Termination, TheFirstSignalIsKeptAndLaterOnesChangeNothing) {
    EXPECT_EQ(TerminationRequested(), "");
    CatchTerminationRequests();
    EXPECT_EQ(TerminationRequested(), "");
    ASSERT_EQ(::raise(SIGHUP), 0);  // would end the test program if it were not caught
    EXPECT_EQ(TerminationRequested(), "SIGHUP");
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(TerminationRequested(), "SIGHUP");
}
#endif

TEST(ProcessRunning, KnowsTheLivingFromTheGone) {
    EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
#ifdef _WIN32
    vokrin_test::ChildProcess child({"cmd.exe", "/c", "exit 0"});
#else
    EXPECT_TRUE(ProcessRunning(1));  // another user's process counts as running
    vokrin_test::ChildProcess child({"/bin/true"});
#endif
    const auto pid = static_cast<std::int32_t>(child.pid());
    child.Wait(std::chrono::seconds(5));
    EXPECT_FALSE(ProcessRunning(pid));
    EXPECT_FALSE(ProcessRunning(0));
    EXPECT_FALSE(ProcessRunning(-1));
}

}  // namespace
}  // namespace platform
