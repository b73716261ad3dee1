// The record of a termination request on Linux: the signals, raised in this very process.

#include "platform/os/termination.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace platform {
namespace {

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

}  // namespace
}  // namespace platform
