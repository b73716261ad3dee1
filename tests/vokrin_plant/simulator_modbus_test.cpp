// `vokrin-plant simulate DIR --modbus PORT`: the demo's plant served as a Modbus controller, read
// and written by clients that are not ours (mbpoll; pymodbus's where a panel's connection must
// stay open while it counts).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "modbus_controller.h"
#include "plant_tool_fixture.h"
#include "test_paths.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kServing = "serving it as a Modbus TCP controller";
constexpr const char* kRuns = "the panel's heartbeat in holding:100 runs";
constexpr const char* kEnded = "the panel ended in order: 0 in holding:100";
constexpr const char* kStopped = "the panel's heartbeat stopped: holding:100 unchanged for ";
constexpr const char* kShared = "two panels share holding:100: ";

// mbpoll writing `values` to the holding registers from `first` on: with two values or more it
// sends one request with function 16 (write multiple registers). Whether it did.
bool WriteRegisters(int port, int first, const std::vector<int>& values) {
    std::vector<std::string> argv = {"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-0", "-o", "2"};
    argv.insert(argv.end(), {"-p", std::to_string(port), "-t", "4", "-r", std::to_string(first)});
    argv.push_back("127.0.0.1");
    for (const int value : values) {
        argv.push_back(std::to_string(value));
    }
    return RunProcess(argv).exitCode == 0;
}

// A panel's heartbeat on a connection of its own, written with pymodbus's client (Debian's
// python3): PORT FIRST COUNT HOLD writes FIRST, FIRST+1, ... to holding:100 every 100 ms, COUNT
// of them (0: until stopped), then keeps the connection open until stopped when HOLD is 1.
// Prints "counting" after its first count and "counted" after its last.
constexpr const char* kPanelBeat = R"(
import sys, time
from pymodbus.client import ModbusTcpClient
port, first, count, hold = (int(a) for a in sys.argv[1:])
client = ModbusTcpClient("127.0.0.1", port=port)
if not client.connect():
    sys.exit("cannot connect")
n = first
while count == 0 or n < first + count:
    if client.write_register(100, n, slave=1).isError():
        sys.exit("refused")
    if n == first:
        print("counting", flush=True)
    n += 1
    time.sleep(0.1)
print("counted", flush=True)
while hold:
    time.sleep(1)
client.close()
)";

std::vector<std::string> PanelBeat(int port, int first, int count, bool hold) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kPanelBeat, std::to_string(port)};
    argv.insert(argv.end(), {std::to_string(first), std::to_string(count), hold ? "1" : "0"});
    return argv;
}

// The lines of the simulator's `output` after the one that says it serves, without the line of
// its end: what its watchdog said.
std::vector<std::string> WatchdogNews(const std::string& output) {
    std::vector<std::string> news;
    std::istringstream lines(output);
    std::string line;
    bool serving = false;
    while (std::getline(lines, line)) {
        if (serving && line != "stopped on SIGTERM") {
            news.push_back(line);
        }
        serving = serving || line.starts_with(kServing);
    }
    return news;
}

// `news` with each line cut to the length of the line `expected` holds at its place, so that an
// expected line can be the head of a line that goes on with what differs from run to run.
std::vector<std::string> CutTo(std::vector<std::string> news,
                               const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < news.size() && i < expected.size(); ++i) {
        news[i].resize(std::min(news[i].size(), expected[i].size()));
    }
    return news;
}

// The simulator serving a copy of the demo plant whose modbus.ini has the heartbeat in
// holding:100, counted every `periodMs`.
class WatchedSimulator {
public:
    explicit WatchedSimulator(int periodMs) {
        std::filesystem::copy(paths::kDemoPlant, dir_ / "plant",
                              std::filesystem::copy_options::recursive);
        WriteFile(dir_ / "plant/modbus.ini",
                  "[Modbus]\r\nHost=127.0.0.1\r\nHeartbeat=holding:100\r\nHeartbeatPeriod=" +
                      std::to_string(periodMs) + "\r\n");
        port_ = FreeLoopbackPort();
        EXPECT_NE(port_, 0);
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            PlantToolBinary(), "simulate", dir_ / "plant", "--modbus", std::to_string(port_)});
        EXPECT_TRUE(WaitUntil(
            [&] { return process_->OutputSoFar().find(kServing) != std::string::npos; }, 10s))
            << process_->OutputSoFar();
    }

    int port() const { return port_; }

    std::vector<std::string> NewsSoFar() const { return WatchdogNews(process_->OutputSoFar()); }
    // Whether the watchdog said at least `count` lines within 10 s.
    bool AwaitNews(std::size_t count) const {
        return WaitUntil([&] { return NewsSoFar().size() >= count; }, 10s);
    }
    // Stops the simulator, which must end as it should; all its watchdog said.
    std::vector<std::string> StopNews() {
        const ProcessResult end = process_->Stop(10s);
        EXPECT_EQ(end.exitCode, 0) << end.err;
        EXPECT_TRUE(end.out.ends_with("stopped on SIGTERM\n")) << end.out;
        return WatchdogNews(end.out);
    }

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

TEST(SimulatorModbus, ServesThePlantBusToAClientThatIsNotOurs) {
    ScopedBus bus;
    const int port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess simulator(
        {PlantToolBinary(), "simulate", paths::kDemoPlant, "--modbus", std::to_string(port)});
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
    std::filesystem::copy(paths::kDemoPlant, dir / "plant",
                          std::filesystem::copy_options::recursive);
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

// Only a counter that ran can end in order. A 0 before the first count (a tool that kept no
// heartbeat, closing) or after an end is no end: nothing is said of it, nothing is disarmed,
// and a counter that runs after it is watched as any other.
struct EndCase {
    const char* what;               // the case's name
    std::vector<int> counts;        // written to holding:100 in turn, a request each
    const char* component;          // M_Component after the command 2 that follows them
    std::vector<std::string> news;  // all the watchdog says, in order
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.what;
}

class SimulatorModbusEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SimulatorModbusEnd, OnlyACounterThatRanEndsInOrder) {
    const EndCase& c = GetParam();
    ScopedBus bus;
    WatchedSimulator simulator(1000);  // three periods: room enough between two writes
    for (const int count : c.counts) {
        ASSERT_TRUE(ClientWrite(simulator.port(), "holding", 100, count));
    }
    ASSERT_TRUE(ClientWrite(simulator.port(), "holding", 0, 2));
    EXPECT_TRUE(simulator.AwaitNews(c.news.size()));
    EXPECT_EQ(PlantTool({"get", "M_Component"}).out, c.component);
    const std::vector<std::string> news = simulator.StopNews();
    EXPECT_EQ(CutTo(news, c.news), c.news) << ::testing::PrintToString(news);
}

INSTANTIATE_TEST_SUITE_P(Counts, SimulatorModbusEnd,
                         ::testing::Values(EndCase{.what = "AZeroBeforeTheFirstCount",
                                                   .counts = {0, 1, 0},
                                                   .component = "2\n",
                                                   .news = {kRuns, kEnded}},
                                           EndCase{.what = "AZeroAfterTheEnd",
                                                   .counts = {1, 0, 0, 2, 0},
                                                   .component = "2\n",
                                                   .news = {kRuns, kEnded, kRuns, kEnded}},
                                           EndCase{.what = "ACountAfterAZeroArmsTheWatchdog",
                                                   .counts = {0, 1},
                                                   .component = "0\n",
                                                   .news = {kRuns, kStopped}}),
                         [](const ::testing::TestParamInfo<EndCase>& param) {
                             return std::string(param.param.what);
                         });

// Two panels counting in one register cannot be watched: each one's counts hide the other's
// loss. That is said once; a panel that reconnects counts on a new connection after its old
// one's counts ended, whether or not the old connection is closed yet, and is no second panel.
struct PanelsCase {
    const char* what;  // the case's name
    bool together;     // the second counts while the first does
    bool firstHolds;   // the first keeps its connection open, silent, after its last count
    int reports;       // of two panels in the register
};

void PrintTo(const PanelsCase& c, std::ostream* out) {
    *out << c.what;
}

class SimulatorModbusPanels : public ::testing::TestWithParam<PanelsCase> {};

TEST_P(SimulatorModbusPanels, TwoPanelsInOneHeartbeatRegisterAreReportedOnce) {
    const PanelsCase& c = GetParam();
    ScopedBus bus;
    WatchedSimulator simulator(100);
    ChildProcess first(PanelBeat(simulator.port(), 1, c.together ? 0 : 5, c.firstHolds));
    const char* const firstSays = c.together ? "counting" : "counted";
    ASSERT_TRUE(
        WaitUntil([&] { return first.OutputSoFar().find(firstSays) != std::string::npos; }, 20s))
        << first.OutputSoFar();
    if (!c.together && !c.firstHolds) {
        ASSERT_EQ(first.Wait(10s).exitCode, 0);
    }
    ChildProcess second(PanelBeat(simulator.port(), 1001, 5, false));
    EXPECT_EQ(second.Wait(20s).exitCode, 0);
    if (first.Running()) {
        first.Stop(10s);
    }
    // Once no count comes any more, the loss is the watchdog's last word: all is said.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::vector<std::string> news = simulator.NewsSoFar();
            return !news.empty() && news.back().starts_with(kStopped);
        },
        10s))
        << ::testing::PrintToString(simulator.NewsSoFar());
    const std::vector<std::string> news = simulator.StopNews();
    const auto shared = std::count_if(news.begin(), news.end(), [](const std::string& line) {
        return line.starts_with(kShared);
    });
    EXPECT_EQ(shared, c.reports) << ::testing::PrintToString(news);
    for (const std::string& line : news) {
        if (line.starts_with(kShared)) {
            // What it saw: the simulator's first and second connections.
            EXPECT_TRUE(line.starts_with(std::string(kShared) +
                                         "connections 1 and 2, both open, each write a "
                                         "counter of their own there (now "))
                << line;
            EXPECT_TRUE(line.ends_with("); each panel needs its own heartbeat register")) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, SimulatorModbusPanels,
    ::testing::Values(
        PanelsCase{
            .what = "APanelThatReconnects", .together = false, .firstHolds = false, .reports = 0},
        PanelsCase{.what = "APanelThatReconnectsItsOldConnectionNotClosedYet",
                   .together = false,
                   .firstHolds = true,
                   .reports = 0},
        PanelsCase{.what = "TwoPanels", .together = true, .firstHolds = false, .reports = 1}),
    [](const ::testing::TestParamInfo<PanelsCase>& param) {
        return std::string(param.param.what);
    });

// A count written with other registers in one request (function 16) is a count, as one written
// alone (function 6), wherever the heartbeat register is in the request.
TEST(SimulatorModbus, ACountAmongOtherRegistersIsACount) {
    struct Case {
        const char* what;
        int first;                // the request's first register
        std::vector<int> values;  // two or more: function 16
    };
    const Case cases[] = {
        {"first of two", 100, {1, 0}},
        {"last of two", 99, {0, 2}},
        {"amid five", 98, {0, 0, 3, 0, 0}},
    };
    ScopedBus bus;
    WatchedSimulator simulator(1000);  // no loss between a count and its 0
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteRegisters(simulator.port(), c.first, c.values));
        expected.push_back(kRuns);
        ASSERT_TRUE(simulator.AwaitNews(expected.size()))
            << ::testing::PrintToString(simulator.NewsSoFar());
        // Its 0, in the same kind of request, ends it in order.
        ASSERT_TRUE(
            WriteRegisters(simulator.port(), c.first, std::vector<int>(c.values.size(), 0)));
        expected.push_back(kEnded);
        ASSERT_TRUE(simulator.AwaitNews(expected.size()))
            << ::testing::PrintToString(simulator.NewsSoFar());
    }
    EXPECT_EQ(simulator.StopNews(), expected);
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
        const ProcessResult r = RunInProcess({"simulate", paths::kDemoPlant, "--modbus", port});
        EXPECT_EQ(r.exitCode, 2) << r.err;
    }
    ModbusController taken;
    ASSERT_TRUE(taken.Started());
    const ProcessResult r =
        RunProcess({PlantToolBinary(), "simulate", paths::kDemoPlant, "--modbus",
                    std::to_string(taken.port()), "--timeout", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vokrin-plant: cannot listen on 127.0.0.1:" + std::to_string(taken.port()) +
                         ": Address already in use\n");
}

}  // namespace
}  // namespace vokrin_test
