// From a binary signal's change on the plant bus to the LED showing it on screen: the real panel
// on a one-LED plant under a virtual X server of the benchmark's own, the LED's 8 x 8 pixels
// read back from the server's framebuffer (GetImage on the panel's window).
//
// At start the LED's pixels are captured dark and lit, each once they have stood still for half
// a second. Each iteration then flips the signal at a random phase of the LED thread's 50 ms
// polling cycle and reads the pixels back every 0.5 ms until they equal the picture of the new
// state; the latency runs from just before the write to the first read-back that shows it, so it
// includes up to one read-back interval (0.5 ms plus a GetImage round trip) of the reader's own.
// The bar is the polling period plus one 60 Hz frame; the counters give min, median, 90th
// percentile, worst and how many changes missed the bar. Argument 1 runs the panel on the Modbus
// link instead, to `vokrin-plant serve --modbus` serving the same bus: the bar then adds one
// scan period (20 ms, the default).

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_main.h"
#include "demo_plant.h"
#include "latency_counters.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/plant/plant_bus.h"
#include "test_support.h"
#include "virtual_display.h"
#include "x_connection.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kChanges = 240;
constexpr double kPollingMs = 50;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kBarMs = kPollingMs + kFrameMs;
constexpr double kScanPeriodMs = 20;
// Where the LED sits in the panel's window, in pixels; LEDs are 8 x 8.
constexpr int kLedX = 100;
constexpr int kLedY = 100;
constexpr int kLedSize = 8;
// The demo plant's base file maps input I_BeltRunning to DI_002.
constexpr const char* kSignal = "DI_002";

// The demo plant's picture with that one green LED on it.
std::string Layout() {
    return "[Picture]\r\nName=plant.png\r\nWidth=896\r\nHeight=560\r\n"
           "[LED1]\r\nColor=G\r\nX=" +
           std::to_string(kLedX) + "\r\nY=" + std::to_string(kLedY) +
           "\r\nSignal=I_BeltRunning\r\n";
}

using Pixels = std::vector<std::uint32_t>;

// The LED's pixels as the server holds them; empty when the read failed.
Pixels Led(vokrin_test::XConnection& screen, xcb_window_t window) {
    return screen.Pixels(window, kLedX, kLedY, kLedSize, kLedSize);
}

// The LED's pixels once they have read the same for half a second; empty after 10 s without.
Pixels Settled(vokrin_test::XConnection& screen, xcb_window_t window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Pixels last = Led(screen, window);
    int same = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
        Pixels now = Led(screen, window);
        same = !now.empty() && now == last ? same + 1 : 0;
        if (same == 10) {
            return now;
        }
        last = std::move(now);
    }
    return {};
}

void BM_SignalToLedPixels(benchmark::State& state) {
    const bool modbus = state.range(0) == 1;
    state.SetLabel(modbus ? "modbus" : "bus");
    vokrin_test::VirtualDisplay display;
    if (!display.Start()) {
        state.SkipWithError("no Xvfb came up");
        return;
    }
    vokrin_test::ScopedBus bus;
    vokrin_test::TempDir dir;
    std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    const std::string plantDir = dir / "plant";
    vokrin_test::WriteFile(plantDir + "/data/vokrin.cfg", Layout());

    // The panel shows itself in manual operation only; the reason dialog stays off, so that
    // nothing modal comes between the panel and the screen.
    vokrin_bench::DisableReasonDialog(plantDir);
    const auto plant = vokrin_test::AttachBus(bus.name());
    const std::int32_t signal = plant ? plant->FindOrCreate(kSignal) : 0;
    const std::int32_t operation = plant ? plant->FindOrCreate("G_Operation") : 0;
    if (signal <= 0 || operation <= 0 || plant->Write(signal, 0) != platform::BusStatus::Ok ||
        plant->Write(operation, vokrin_bench::kManualOperation) != platform::BusStatus::Ok) {
        state.SkipWithError("cannot drive the plant bus");
        return;
    }

    std::unique_ptr<vokrin_test::ChildProcess> server;
    if (modbus) {
        const int port = vokrin_bench::BenchModbusPort(platform::CurrentProcessId());
        vokrin_bench::UseModbusLink(plantDir, port, MODBUS_LIBRARY);
        server = std::make_unique<vokrin_test::ChildProcess>(std::vector<std::string>{
            vokrin_test::PlantToolBinary(), "serve", "--modbus", std::to_string(port)});
        if (!vokrin_test::WaitUntil(
                [&] { return server->OutputSoFar().find("serving it") != std::string::npos; },
                std::chrono::seconds(10))) {
            state.SkipWithError("vokrin-plant serve --modbus did not start");
            return;
        }
    }
    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()},
                                    {plantDir, display.Environment(), {"VOKRIN_MODBUS_INI"}});
    vokrin_test::XConnection screen(display.Name());
    xcb_window_t window = 0;
    if (!screen.Connected() || !vokrin_test::WaitUntil(
                                   [&] {
                                       return vokrin_test::PanelBuilt(plantDir) &&
                                              (window = screen.FindViewable("Vokrin")) != 0;
                                   },
                                   std::chrono::seconds(30))) {
        state.SkipWithError("the panel's window did not come up");
        return;
    }

    std::vector<Pixels> shows(2);
    shows[0] = Settled(screen, window);
    plant->Write(signal, 1);
    shows[1] = Settled(screen, window);
    plant->Write(signal, 0);
    if (shows[0].empty() || shows[1].empty() || shows[0] == shows[1] ||
        !vokrin_test::WaitUntil([&] { return Led(screen, window) == shows[0]; },
                                std::chrono::seconds(2))) {
        state.SkipWithError("the LED's pixels do not follow its signal");
        return;
    }

    std::mt19937 random(1);
    std::vector<double> latencies;
    int value = 0;
    for (auto _ : state) {
        value = 1 - value;
        // Past the frame that showed the last change, then a uniform point of the polling cycle.
        std::this_thread::sleep_for(microseconds(20'000 + random() % 50'000));
        const std::int64_t written = platform::MonotonicMicroseconds();
        plant->Write(signal, value);
        std::int64_t seen = 0;
        for (;;) {
            const Pixels now = Led(screen, window);
            seen = platform::MonotonicMicroseconds();
            if (now == shows[static_cast<std::size_t>(value)]) {
                break;
            }
            if (now.empty() || seen - written > 2'000'000) {
                seen = 0;
                break;
            }
            std::this_thread::sleep_for(microseconds(500));
        }
        if (seen == 0) {
            state.SkipWithError("the LED did not show a change within 2 s");
            break;
        }
        const double ms = static_cast<double>(seen - written) / 1000.0;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    vokrin_test::WriteFile(plantDir + "/quit", "");
    panel.Wait(std::chrono::seconds(20));
    state.counters["changes"] = static_cast<double>(latencies.size());
    ReportLatencies(state, std::move(latencies), modbus ? kBarMs + kScanPeriodMs : kBarMs);
}
BENCHMARK(BM_SignalToLedPixels)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(kChanges)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
