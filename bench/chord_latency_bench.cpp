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
#include "latency_counters.h"
#include "platform/os/clock.h"
#include "test_support.h"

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

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
