// From a chord let go to the moment the controller holds no command any more: the real panel on
// the demo plant over the Modbus link, its keys pressed on a virtual X server (xdotool), our fault
// proxy between it and a controller that keeps the controller's side of the heartbeat
// (tests/vokrin_modbus/modbus_controller.py, Debian's pymodbus, HeartbeatPeriod 100 ms).
//
// BM_ReleaseToNoCommand/0 lets the release through: the time is the zeros' journey. The others
// hit the release's first zero (M_Component) with one fault each; the time is then until the
// watchdog dropped the command or the link's own zeros arrived, whichever came first. The bar is
// the release's bound: one key-polling period, three heartbeat periods, Timeout (300 ms) and one
// reconnect (1 s plus Timeout to connect). The key-up time is taken when the xdotool that let the
// digit go has returned; each iteration waits until the link has settled (its zeros
// acknowledged) before the next chord.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "demo_plant.h"
#include "fault_proxy.h"
#include "latency_counters.h"
#include "modbus_controller.h"
#include "platform/os/clock.h"
#include "test_support.h"
#include "virtual_display.h"

namespace {

using std::chrono::milliseconds;

constexpr int kPeriodMs = 100;
constexpr int kTimeoutMs = 300;
constexpr int kCounter = 100;
constexpr double kBoundMs = 100 + 3 * kPeriodMs + kTimeoutMs + 1000 + kTimeoutMs;

// The faults of BM_ReleaseToNoCommand's argument: none, then one rule each on the release's
// first zero write.
const char* const kFaults[] = {
    nullptr,   "reset",      "reset-after", "exception=4",    "drop",
    "swallow", "stall=2000", "cut=5",       "rewrite=unit:7", "rewrite=length:200",
};

void BM_ReleaseToNoCommand(benchmark::State& state) {
    const char* fault = kFaults[state.range(0)];
    state.SetLabel(fault == nullptr ? "no fault" : fault);
    vokrin_test::VirtualDisplay display;
    if (!display.Start()) {
        state.SkipWithError("no Xvfb came up");
        return;
    }
    vokrin_test::ModbusController controller(0, vokrin_test::WatchdogOptions(kCounter, kPeriodMs));
    vokrin_test::FaultProxy proxy(controller.Started() ? controller.port() : 1);
    if (!controller.Started() || !proxy.Started() ||
        !controller.Set("holding", 3, vokrin_bench::kManualOperation)) {
        state.SkipWithError("the controller or the proxy did not start");
        return;
    }
    vokrin_test::TempDir dir;
    std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    const std::string plant = dir / "plant";
    vokrin_bench::UseModbusLink(plant, proxy.port(), MODBUS_LIBRARY,
                                "ScanPeriod=50\r\nTimeout=" + std::to_string(kTimeoutMs) +
                                    "\r\nHeartbeat=holding:" + std::to_string(kCounter) +
                                    "\r\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\r\n");
    vokrin_bench::DisableReasonDialog(plant);
    vokrin_test::ProcessOptions options{plant, {}, {"VOKRIN_MODBUS_INI"}};
    options.environment = display.Environment();
    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()}, options);
    if (!vokrin_test::WaitUntil(
            [&] {
                return vokrin_test::ReadFile(plant + "/data/vokrin.log").find(" - DEBUG: unhide") !=
                       std::string::npos;
            },
            std::chrono::seconds(30))) {
        state.SkipWithError("the panel on the Modbus link was not shown");
        return;
    }
    std::this_thread::sleep_for(milliseconds(1500));  // past the link's first reconnect period

    std::mt19937 random(1);
    std::vector<double> latencies;
    int digit = 1;
    for (auto _ : state) {
        digit = digit % 3 + 1;  // the demo's cement switch has three positions
        const std::string key = std::to_string(digit);
        const std::vector<vokrin_test::CommandState> before = controller.CommandStates();
        if (display.Xdotool({"keydown", "c", key}).exitCode != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        if (!vokrin_test::WaitUntil(
                [&] {
                    const auto states = controller.CommandStates();
                    return states.size() > before.size() && states.back().silo == digit;
                },
                std::chrono::seconds(5))) {
            state.SkipWithError("the chord's command did not arrive");
            break;
        }
        std::this_thread::sleep_for(milliseconds(100 + random() % 100));
        if (fault != nullptr && !proxy.Arm({std::string("write:holding:0=0 ") + fault})) {
            state.SkipWithError("the proxy refused the rule");
            break;
        }
        if (display.Xdotool({"keyup", "--delay", "0", key}).exitCode != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        const std::int64_t up = platform::MonotonicMicroseconds();
        display.Xdotool({"keyup", "c"});
        if (!vokrin_test::WaitUntil([&] { return controller.NoCommandSince(up) != 0; },
                                    milliseconds(static_cast<int>(kBoundMs) + 3000))) {
            state.SkipWithError("the command outlived its release");
            break;
        }
        const double ms = static_cast<double>(controller.NoCommandSince(up) - up) / 1000.0;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        // The link settles: its stand-still over and its own zeros acknowledged.
        std::this_thread::sleep_for(milliseconds(fault == nullptr ? 300 : 1500));
    }
    vokrin_test::WriteFile(plant + "/quit", "");
    panel.Wait(std::chrono::seconds(20));
    ReportLatencies(state, std::move(latencies), kBoundMs);
}
BENCHMARK(BM_ReleaseToNoCommand)
    ->DenseRange(0, static_cast<int>(std::size(kFaults)) - 1)
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
