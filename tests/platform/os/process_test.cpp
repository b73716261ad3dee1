// Process-wide facilities of the OS layer: the lock that keeps one copy of the panel per
// directory, and whether a process runs. The record of a termination request has a test per
// system (termination_test.cpp, termination_windows_test.cpp).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/instance_lock.h"
#include "platform/os/process.h"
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
    for (const std::string& spelling : vokrin_test::SystemSpellings(a.path())) {
        spellings.push_back(spelling);
    }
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

TEST(ProcessRunning, KnowsTheLivingFromTheGone) {
    EXPECT_TRUE(ProcessRunning(CurrentProcessId()));
    if (const auto other = vokrin_test::OtherUsersProcess()) {
        EXPECT_TRUE(ProcessRunning(*other));  // another user's process counts as running
    }
    vokrin_test::ChildProcess child(vokrin_test::ToolArgv({}));  // a usage error: ends at once
    const auto pid = static_cast<std::int32_t>(child.pid());
    child.Wait(std::chrono::seconds(5));
    EXPECT_FALSE(ProcessRunning(pid));
    EXPECT_FALSE(ProcessRunning(0));
    EXPECT_FALSE(ProcessRunning(-1));
}

}  // namespace
}  // namespace platform
