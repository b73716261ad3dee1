// Process-wide facilities of the OS layer: the lock that keeps one copy of the panel per
// directory, and the record of a termination signal.

#include <gtest/gtest.h>
#include <signal.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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
    EXPECT_FALSE(InstanceLock::Acquire(a.path(), &held, &error));
    EXPECT_TRUE(held);
    EXPECT_TRUE(InstanceLock::Acquire(b.path(), &held, &error)) << "another directory is free";
    first.reset();
    EXPECT_TRUE(InstanceLock::Acquire(a.path(), &held, &error)) << error;

    EXPECT_FALSE(InstanceLock::Acquire(a / "missing", &held, &error));
    EXPECT_FALSE(held);
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

#ifdef _WIN32
TEST(Termination, TheFirstConsoleEventIsKeptAndLaterOnesChangeNothing) {
    EXPECT_EQ(TerminationRequested(), "");
    CatchTerminationRequests();
    EXPECT_EQ(TerminationRequested(), "");
    // Ctrl+Break to this process's group (the test runs in a group of its own under ctest's
    // console); the handler runs on a thread of the system's.
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) << ::GetLastError();
    ASSERT_TRUE(vokrin_test::WaitUntil([] { return !TerminationRequested().empty(); },
                                       std::chrono::seconds(5)));
    EXPECT_EQ(TerminationRequested(), "CTRL_BREAK");
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(TerminationRequested(), "CTRL_BREAK");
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
