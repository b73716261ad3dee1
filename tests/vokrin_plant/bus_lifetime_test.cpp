// How long the plant bus lives between the tool's runs, on each system: on Linux it lasts until
// `reset`; on Windows it vanishes with the last process that holds it, so a write made by a
// process that alone held it is lost and the tool says so; `serve` holds it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/plant/plant_bus.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using vokrin_test::ChildProcess;
using vokrin_test::ProcessResult;
using vokrin_test::ScopedBus;

// Said by the test's own knowledge of the system, not by the code under test: a segment that is
// a file lasts until it is removed.
const bool kBusOutlivesItsHolders = vokrin_test::SegmentIsAFile();

using vokrin_test::PlantTool;
using vokrin_test::ToolArgv;

// Starts `vokrin-plant serve` and waits until it says that it holds the bus.
std::unique_ptr<ChildProcess> Serve(const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"serve"};
    args.insert(args.end(), options.begin(), options.end());
    auto server = std::make_unique<ChildProcess>(ToolArgv(args));
    EXPECT_TRUE(vokrin_test::WaitUntil(
        [&] { return server->OutputSoFar().find("holding the plant bus ") != std::string::npos; },
        30s))
        << server->OutputSoFar();
    return server;
}

struct WriteCase {
    const char* what;  // the case's name
    std::vector<std::string> write;
    std::string lost;  // what the tool says is lost where the bus ends with it; "": nothing
    std::function<bool(const platform::PlantBus&)> written;
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.what;
}

class BusLifetimeWrite : public ::testing::TestWithParam<WriteCase> {};

// Each run is a process of its own, and its end is what may end the bus.
TEST_P(BusLifetimeWrite, LastsOnlyWhereTheBusOutlivesItsHolders) {
    const WriteCase& c = GetParam();
    ScopedBus scoped;
    const ProcessResult write = PlantTool(c.write);
    if (kBusOutlivesItsHolders || c.lost.empty()) {
        EXPECT_EQ(write.exitCode, 0) << write.err;
        EXPECT_EQ(write.err, "");
        bool missing = false;
        std::string error;
        const auto bus = platform::PlantBus::AttachExisting(scoped.name(), &missing, &error);
        EXPECT_EQ(bus != nullptr, kBusOutlivesItsHolders) << error;
        if (bus) {
            EXPECT_TRUE(c.written(*bus));
        }
    } else {
        EXPECT_EQ(write.exitCode, 1);
        EXPECT_EQ(write.err, "vokrin-plant: nobody held the plant bus " + scoped.name() +
                                 " open, so " + c.lost +
                                 " ended with this program; start 'vokrin-plant serve' (or "
                                 "the panel) first\n");
        EXPECT_FALSE(vokrin_test::SegmentExists(scoped.name()));
    }
    EXPECT_EQ(write.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    ToABusNobodyHolds, BusLifetimeWrite,
    ::testing::Values(
        WriteCase{.what = "Set",
                  .write = {"set", "M_Component", "3"},
                  .lost = "the value of M_Component",
                  .written =
                      [](const platform::PlantBus& bus) {
                          std::int32_t value = 0;
                          return bus.Read(bus.Find("M_Component"), &value) ==
                                     platform::BusStatus::Ok &&
                                 value == 3;
                      }},
        WriteCase{
            .what = "KeyDown",
            .write = {"key", "down", "67", "17"},
            .lost = "the keys",
            .written =
                [](const platform::PlantBus& bus) { return bus.KeyHeld(67) && bus.KeyHeld(17); }},
        // A released key is what a bus that ends leaves anyway.
        WriteCase{.what = "KeyUp",
                  .write = {"key", "up", "67"},
                  .lost = "",
                  .written = [](const platform::PlantBus& bus) { return !bus.KeyHeld(67); }}),
    [](const ::testing::TestParamInfo<WriteCase>& param) { return std::string(param.param.what); });

TEST(BusLifetime, ServeKeepsTheBusForTheRunsAfterIt) {
    ScopedBus scoped;
    auto server = Serve({"--timeout", "60"});
    ASSERT_TRUE(server->Running());
    for (const auto& [args, out] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"set", "M_Component", "3"}, ""},
             {{"key", "down", "67", "17"}, ""},
             {{"get", "M_Component"}, "3\n"},
         }) {
        SCOPED_TRACE(args[0]);
        const ProcessResult run = PlantTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, out);
    }
    if (!kBusOutlivesItsHolders) {
        // A bus without a name of its own cannot be removed while held; the tool says so.
        const ProcessResult reset = PlantTool({"reset"});
        EXPECT_EQ(reset.exitCode, 1);
        EXPECT_NE(reset.err.find("held open by another process"), std::string::npos) << reset.err;
        EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "3\n");
    }
    const vokrin_test::EndRequest stop = vokrin_test::StopRequest();
    const ProcessResult end = server->EndWith(stop, 30s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_EQ(end.out,
              "holding the plant bus " + scoped.name() + " open\nstopped on " + stop.name + "\n");

    // With its last holder gone, the bus is gone where it does not outlive its holders.
    const ProcessResult after = PlantTool({"get", "M_Component"});
    EXPECT_EQ(after.exitCode, kBusOutlivesItsHolders ? 0 : 1) << after.err;
    EXPECT_EQ(after.out, kBusOutlivesItsHolders ? "3\n" : "");
}

// What it refuses, PlantTool.OptionFaultsNameTheOptionAndTheFault shows.
TEST(BusLifetime, ServeEndsAtItsTimeout) {
    ScopedBus scoped;
    const ProcessResult timed = PlantTool({"serve", "--timeout", "0.3"});
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.out, "holding the plant bus " + scoped.name() + " open\n");
}

}  // namespace
