// Start-up and shutdown of the real panel on the demo plant, against a bare Qt window:
//  - BM_BareWindowStart: process start until a bare Qt window is shown;
//  - BM_PanelStartToStatus2: process start until the status file says 2 (panel built);
//  - BM_QuitFileToProcessEnd: the quit file's creation until the process has ended.
// Each iteration is one process, timed by hand (wall clock); 20 iterations, with the slowest
// reported as the counter "worst_ms". The panel runs on Qt's offscreen platform, as in the
// tests, with a bus of its own.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_main.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using vokrin_test::ChildProcess;

constexpr int kRuns = 20;

// A fresh copy of the demo plant.
struct DemoPlant {
    DemoPlant() {
        std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    }
    std::string Plant() const { return dir / "plant"; }
    vokrin_test::TempDir dir;
};

bool StatusIs2(const std::string& path) {
    return vokrin_test::ReadFile(path).find("Status=2\r\n") != std::string::npos;
}

void Report(benchmark::State& state, double worstSeconds) {
    state.counters["worst_ms"] = worstSeconds * 1000;
}

void BM_BareWindowStart(benchmark::State& state) {
    vokrin_test::TempDir dir;
    double worst = 0;
    for (auto _ : state) {
        const std::string ready = dir / "ready";
        std::filesystem::remove(ready);
        const auto start = Clock::now();
        ChildProcess window({BARE_WINDOW, ready});
        vokrin_test::WaitUntil([&] { return vokrin_test::Exists(ready); },
                               std::chrono::seconds(30));
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        worst = std::max(worst, elapsed.count());
        window.Wait(std::chrono::seconds(30));
    }
    Report(state, worst);
}
BENCHMARK(BM_BareWindowStart)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_PanelStartToStatus2(benchmark::State& state) {
    vokrin_test::ScopedBus bus;
    double worst = 0;
    for (auto _ : state) {
        DemoPlant demo;
        const std::string status = demo.Plant() + "/status.ini";
        const auto start = Clock::now();
        ChildProcess panel({vokrin_test::VokrinBinary()}, {demo.Plant(), {}, {}});
        vokrin_test::WaitUntil([&] { return StatusIs2(status); }, std::chrono::seconds(30));
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        worst = std::max(worst, elapsed.count());
        state.PauseTiming();
        vokrin_test::WriteFile(demo.Plant() + "/quit", "");
        panel.Wait(std::chrono::seconds(30));
        state.ResumeTiming();
    }
    Report(state, worst);
}
BENCHMARK(BM_PanelStartToStatus2)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

void BM_QuitFileToProcessEnd(benchmark::State& state) {
    vokrin_test::ScopedBus bus;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DemoPlant demo;
        ChildProcess panel({vokrin_test::VokrinBinary()}, {demo.Plant(), {}, {}});
        vokrin_test::WaitUntil([&] { return StatusIs2(demo.Plant() + "/status.ini"); },
                               std::chrono::seconds(30));
        state.ResumeTiming();
        const auto start = Clock::now();
        vokrin_test::WriteFile(demo.Plant() + "/quit", "");
        while (panel.Running()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        worst = std::max(worst, elapsed.count());
        panel.Wait(std::chrono::seconds(5));
    }
    Report(state, worst);
}
BENCHMARK(BM_QuitFileToProcessEnd)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
