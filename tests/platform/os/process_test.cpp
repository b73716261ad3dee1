// Process-wide facilities of the OS layer: the lock that keeps one copy of the panel per
// directory, and the record of a termination signal.

#include <gtest/gtest.h>
#include <signal.h>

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

TEST(ProcessRunning, KnowsTheLivingFromTheGone) {
    EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
    EXPECT_TRUE(ProcessRunning(1));  // another user's process counts as running
    vokrin_test::ChildProcess child({"/bin/true"});
    const auto pid = static_cast<std::int32_t>(child.pid());
    child.Wait(std::chrono::seconds(5));
    EXPECT_FALSE(ProcessRunning(pid));
    EXPECT_FALSE(ProcessRunning(0));
    EXPECT_FALSE(ProcessRunning(-1));
}

}  // namespace
}  // namespace platform
