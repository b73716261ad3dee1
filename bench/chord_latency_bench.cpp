// From a key chord held on the plant bus's simulated keyboard to the panel's first command write
// in the bus's write ring: the real panel on the demo plant, cement key C with a top-row digit.
//
// Each iteration holds one chord, measures the time from the key-down to the write's own
// timestamp (both on the machine's monotonic clock, so across processes), lets go and waits for
// the zero write. Chords start at a random phase of the key thread's 100 ms polling cycle, so the
// figures show the whole spread of the wait for the next poll. The bar is one polling period plus
// 3 ms; the counters give the median, the 90th percentile, the worst and how many chords missed
// the bar.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "demo_plant.h"
#include "latency_counters.h"
#include "platform/os/clock.h"
#include "test_support.h"
#include "platform/os/process.h"
#include "virtual_display.h"

namespace {

using std::chrono::milliseconds;

constexpr int kChords = 60;
constexpr double kBarMs = 100 + 3;

void BM_ChordToFirstWrite(benchmark::State& state) {
    vokrin_test::ScopedBus bus;
    vokrin_test::TempDir dir;
    std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    const std::string plant = dir / "plant";
    vokrin_test::CommandWatch watch(bus.name());
    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()}, {plant, {}, {}});
    if (!vokrin_test::WaitUntil([&] { return vokrin_test::PanelBuilt(plant); },
                                std::chrono::seconds(30))) {
        state.SkipWithError("the panel did not start");
        return;
    }

    std::mt19937 random(1);
    std::vector<double> latencies;
    int digit = 1;
    for (auto _ : state) {
        // After the zero write the key thread pauses 100 ms, then polls every 100 ms: start the
        // next chord past that pause, at a random point of the cycle.
        std::this_thread::sleep_for(milliseconds(150 + random() % 100));
        const std::size_t before = watch.Commands().size();
        digit = digit % 3 + 1;  // the demo's cement switch has three positions
        watch.SetKey('C', true);
        const std::int64_t down = platform::MonotonicMicroseconds();
        watch.SetKey('0' + digit, true);
        const auto seen = watch.WaitFor(before + 1, std::chrono::seconds(2));
        if (seen.size() <= before) {
            state.SkipWithError("no command write");
            break;
        }
        const double ms = static_cast<double>(seen[before].timeUs - down) / 1000.0;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        watch.SetKey('0' + digit, false);
        watch.SetKey('C', false);
        watch.WaitFor(before + 2, std::chrono::seconds(2));
    }
    vokrin_test::WriteFile(plant + "/quit", "");
    panel.Wait(std::chrono::seconds(20));
    ReportLatencies(state, std::move(latencies), kBarMs);
}
BENCHMARK(BM_ChordToFirstWrite)
    ->UseManualTime()
    ->Iterations(kChords)
    ->Unit(benchmark::kMillisecond);

// The same chord over the Modbus link: pressed on a virtual X server (xdotool; a panel on a
// network link takes its keys from the X server alone), to the command write arriving at the
// controller, here `vokrin-plant simulate --modbus`, whose server writes each register it is sent
// to its plant bus, where the write's timestamp is taken. The component key goes down first; the
// key-down time is when the xdotool that pressed the digit (alone, with no pause after it) has
// returned: it has handed the key to the X server just before (xdotool_ms, that run's median
// time, is what taking the time before it started would add). The bar: one polling period plus
// 3 ms plus one round trip (well under a millisecond on loopback); p99_ms beside the others.
void BM_ChordToControllerRegister(benchmark::State& state) {
    vokrin_test::VirtualDisplay display;
    if (!display.Start()) {
        state.SkipWithError("no Xvfb came up");
        return;
    }
    vokrin_test::ScopedBus bus;
    vokrin_test::TempDir dir;
    std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    const std::string plant = dir / "plant";
    const int port = vokrin_bench::BenchModbusPort(platform::CurrentProcessId());
    vokrin_bench::UseModbusLink(plant, port, MODBUS_LIBRARY);
    vokrin_bench::DisableReasonDialog(plant);

    vokrin_test::CommandWatch watch(bus.name());
    // The controller: the demo's model in manual operation throughout, served over Modbus.
    vokrin_test::ChildProcess controller(
        {vokrin_test::PlantToolBinary(), "simulate", plant, "--modbus", std::to_string(port)});
    vokrin_test::ProcessOptions options{plant, {}, {"VOKRIN_MODBUS_INI"}};
    options.environment = display.Environment();
    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()}, options);
    if (!vokrin_test::WaitUntil(
            [&] {
                return vokrin_test::ReadFile(plant + "/data/vokrin.log")
                           .find(" - DEBUG: unhide") != std::string::npos;
            },
            std::chrono::seconds(30))) {
        state.SkipWithError("the panel on the Modbus link was not shown");
        return;
    }
    std::this_thread::sleep_for(milliseconds(500));

    std::mt19937 random(1);
    std::vector<double> latencies;
    std::vector<double> xdotool;
    int digit = 1;
    for (auto _ : state) {
        std::this_thread::sleep_for(milliseconds(150 + random() % 100));
        const std::size_t before = watch.Commands().size();
        digit = digit % 3 + 1;
        const std::string key = std::to_string(digit);
        // The component key first; the digit that completes the chord alone and without
        // xdotool's pause after a key, so that its return follows the key's hand-over at once.
        if (display.Xdotool({"keydown", "c"}).exitCode != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        const std::int64_t started = platform::MonotonicMicroseconds();
        if (display.Xdotool({"keydown", "--delay", "0", key}).exitCode != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        const std::int64_t down = platform::MonotonicMicroseconds();
        xdotool.push_back(static_cast<double>(down - started) / 1000.0);
        const auto seen = watch.WaitFor(before + 1, std::chrono::seconds(2));
        if (seen.size() <= before) {
            state.SkipWithError("no command write reached the controller");
            break;
        }
        const double ms = static_cast<double>(seen[before].timeUs - down) / 1000.0;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        display.Xdotool({"keyup", key, "c"});
        watch.WaitFor(before + 2, std::chrono::seconds(2));
    }
    vokrin_test::WriteFile(plant + "/quit", "");
    panel.Wait(std::chrono::seconds(20));
    std::vector<double> sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty()) {
        state.counters["p99_ms"] =
            sorted[static_cast<std::size_t>(0.99 * static_cast<double>(sorted.size() - 1))];
        std::sort(xdotool.begin(), xdotool.end());
        state.counters["xdotool_ms"] = xdotool[xdotool.size() / 2];
    }
    ReportLatencies(state, std::move(latencies), kBarMs + 1);
}
BENCHMARK(BM_ChordToControllerRegister)
    ->UseManualTime()
    ->Iterations(kChords)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
