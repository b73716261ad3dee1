// How long the plant bus lives between the tool's runs, on each system: on Linux it lasts until
// `reset`; on Windows it vanishes with the last process that holds it, so a write made by a
// process that alone held it is lost and the tool says so; `serve` holds it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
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

TEST(BusLifetime, AWriteToABusNobodyHoldsLastsOnlyWhereTheBusOutlivesItsHolders) {
    const struct {
        const char* what;
        std::vector<std::string> write;
        std::string lost;  // what the tool says is lost where the bus ends with it; "": nothing
        std::function<bool(const platform::PlantBus&)> written;
    } cases[] = {
        {"set",
         {"set", "M_Component", "3"},
         "the value of M_Component",
         [](const platform::PlantBus& bus) {
             std::int32_t value = 0;
             return bus.Read(bus.Find("M_Component"), &value) == platform::BusStatus::Ok &&
                    value == 3;
         }},
        {"key down",
         {"key", "down", "67", "17"},
         "the keys",
         [](const platform::PlantBus& bus) { return bus.KeyHeld(67) && bus.KeyHeld(17); }},
        {"key up",  // a released key is what a bus that ends leaves anyway
         {"key", "up", "67"},
         "",
         [](const platform::PlantBus& bus) { return !bus.KeyHeld(67); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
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
}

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

TEST(BusLifetime, ServeEndsAtItsTimeoutAndRefusesWhatItDoesNotTake) {
    ScopedBus scoped;
    const ProcessResult timed = PlantTool({"serve", "--timeout", "0.3"});
    EXPECT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.out, "holding the plant bus " + scoped.name() + " open\n");
    const std::string usage = "usage: vokrin-plant serve [--timeout SECONDS] [--modbus PORT]";
    const struct {
        std::vector<std::string> args;
        std::string message;  // after "vokrin-plant: "
    } cases[] = {
        {.args = {"serve", "now"}, .message = usage},
        {.args = {"serve", "--timeout"}, .message = usage},
        {.args = {"serve", "--timeout", "-1"},
         .message = "--timeout takes seconds (a number like 5 or 0.5), not '-1'"},
        {.args = {"serve", "--timeout", "1", "--timeout", "2"}, .message = "--timeout given twice"},
        {.args = {"serve", "--tmeout", "5"}, .message = usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        const ProcessResult run = PlantTool(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, "vokrin-plant: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
