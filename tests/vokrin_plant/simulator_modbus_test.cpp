// `vokrin-plant simulate DIR --modbus PORT`: the demo's plant served as a Modbus controller, read
// and written by a client that is not ours (mbpoll).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modbus_controller.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

TEST(SimulatorModbus, ServesThePlantBusToAClientThatIsNotOurs) {
    ScopedBus bus;
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess simulator(
        {PlantToolBinary(), "simulate", DEMO_PLANT, "--modbus", std::to_string(port)});
    const std::string serving =
        "serving it as a Modbus TCP controller on 127.0.0.1:" + std::to_string(port) + "\n";
    ASSERT_TRUE(
        WaitUntil([&] { return simulator.OutputSoFar().find(serving) != std::string::npos; }, 10s))
        << simulator.OutputSoFar();

    // What the plant holds reaches the client at the link's default addresses.
    ASSERT_EQ(PlantTool({"set", "G_Operation", "2"}).exitCode, 0);
    ASSERT_EQ(PlantTool({"set", "AI_09", "-5"}).exitCode, 0);
    EXPECT_EQ(ClientRead(port, "holding", 3), std::vector<int>{2});
    EXPECT_EQ(ClientRead(port, "input", 9), std::vector<int>{65531});
    EXPECT_EQ(ClientRead(port, "holding", 9999), std::vector<int>{0}) << "no variable: 0";
    EXPECT_TRUE(ClientRead(port, "holding", 10000).empty()) << "beyond the tables: an exception";

    // What the client writes reaches the plant, the command registers created where missing.
    ASSERT_TRUE(ClientWrite(port, "holding", 0, 2));
    ASSERT_TRUE(ClientWrite(port, "holding", 2, 35));
    ASSERT_TRUE(ClientWrite(port, "coil", 900, 1));  // an output the model leaves alone
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "2\n");
    EXPECT_EQ(PlantTool({"get", "M_Silo"}).out, "35\n");
    EXPECT_EQ(PlantTool({"get", "DO_900"}).out, "1\n");
    EXPECT_EQ(ClientRead(port, "holding", 0, 3), (std::vector<int>{2, 0, 35}));

    const ProcessResult end = simulator.Stop(10s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    EXPECT_TRUE(end.out.ends_with("stopped on SIGTERM\n")) << end.out;
}

// With a heartbeat in the plant's modbus.ini the simulator is the controller's watchdog: a counter
// that stops drops the command and the writes that follow, until the counter runs again.
TEST(SimulatorModbus, AHeartbeatThatStopsDropsTheCommand) {
    ScopedBus bus;
    TempDir dir;
    std::filesystem::copy(DEMO_PLANT, dir / "plant", std::filesystem::copy_options::recursive);
    WriteFile(dir / "plant/modbus.ini",
              "[Modbus]\r\nHost=127.0.0.1\r\nHeartbeat=holding:100\r\nHeartbeatPeriod=200\r\n");
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess simulator(
        {PlantToolBinary(), "simulate", dir / "plant", "--modbus", std::to_string(port)});
    const auto said = [&](const std::string& text) {
        return WaitUntil([&] { return simulator.OutputSoFar().find(text) != std::string::npos; },
                         10s);
    };
    ASSERT_TRUE(said("serving it as a Modbus TCP controller")) << simulator.OutputSoFar();

    ASSERT_TRUE(ClientWrite(port, "holding", 0, 2));  // before any beat: the watchdog is not armed
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "2\n");
    ASSERT_TRUE(ClientWrite(port, "holding", 100, 1));
    EXPECT_TRUE(said("the panel's heartbeat in holding:100 runs\n")) << simulator.OutputSoFar();
    ASSERT_TRUE(ClientWrite(port, "holding", 1, 3));
    ASSERT_TRUE(ClientWrite(port, "holding", 2, 35));
    EXPECT_TRUE(said("the panel's heartbeat stopped: holding:100 unchanged for "))
        << simulator.OutputSoFar();
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "0\n");
    EXPECT_EQ(PlantTool({"get", "M_Bin"}).out, "0\n");
    EXPECT_EQ(PlantTool({"get", "M_Silo"}).out, "0\n");
    // The same count again is no beat: the panel's writes are still dropped.
    ASSERT_TRUE(ClientWrite(port, "holding", 100, 1));
    ASSERT_TRUE(ClientWrite(port, "holding", 0, 5));
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "0\n") << "a lost panel's write counted";
    ASSERT_TRUE(ClientWrite(port, "holding", 100, 2));
    EXPECT_TRUE(said("the panel's heartbeat in holding:100 is back; its writes count again\n"));
    ASSERT_TRUE(ClientWrite(port, "holding", 0, 4));
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "4\n");
    ASSERT_TRUE(ClientWrite(port, "holding", 100, 0));
    EXPECT_TRUE(said("the panel ended in order: 0 in holding:100\n")) << simulator.OutputSoFar();
    // After an orderly end nothing is watched: later writes count, and no loss is reported.
    std::this_thread::sleep_for(1000ms);  // five periods
    ASSERT_TRUE(ClientWrite(port, "holding", 0, 6));
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, "6\n");
    const ProcessResult end = simulator.Stop(10s);
    EXPECT_EQ(end.exitCode, 0);
    const std::size_t ended = end.out.find("the panel ended in order");
    ASSERT_NE(ended, std::string::npos) << end.out;
    EXPECT_EQ(end.out.find("heartbeat stopped", ended), std::string::npos) << end.out;
}

// Without a plant, `serve --modbus` serves the bus as it is, at the link's default addresses.
TEST(SimulatorModbus, ServeAloneServesTheBusAsItIs) {
    ScopedBus bus;
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess server({PlantToolBinary(), "serve", "--modbus", std::to_string(port)});
    ASSERT_TRUE(WaitUntil(
        [&] { return server.OutputSoFar().find("serving it as a Modbus") != std::string::npos; },
        10s))
        << server.OutputSoFar();
    ASSERT_EQ(PlantTool({"set", "DI_002", "1"}).exitCode, 0);
    EXPECT_EQ(ClientRead(port, "discrete", 2), std::vector<int>{1});
    ASSERT_TRUE(ClientWrite(port, "holding", 1, 7));
    EXPECT_EQ(PlantTool({"get", "M_Bin"}).out, "7\n");
    EXPECT_EQ(server.Stop(10s).exitCode, 0);
}

TEST(SimulatorModbus, APortItCannotServeIsRefused) {
    ScopedBus bus;
    for (const char* port : {"0", "65536", "x", ""}) {
        SCOPED_TRACE(port);
        const ProcessResult r =
            RunProcess({PlantToolBinary(), "simulate", DEMO_PLANT, "--modbus", port});
        EXPECT_EQ(r.exitCode, 2) << r.err;
    }
    ModbusController taken;
    ASSERT_TRUE(taken.Started());
    const ProcessResult r = RunProcess({PlantToolBinary(), "simulate", DEMO_PLANT, "--modbus",
                                        std::to_string(taken.port()), "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vokrin-plant: cannot listen on 127.0.0.1:" + std::to_string(taken.port()) +
                         ": Address already in use\n");
}

}  // namespace
}  // namespace vokrin_test
