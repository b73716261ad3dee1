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
// percentile, worst and how many changes missed the bar.

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
#include "platform/plant/plant_bus.h"
#include "test_support.h"
#include "virtual_display.h"
#include "xcb_windows.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kChanges = 240;
constexpr double kPollingMs = 50;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kBarMs = kPollingMs + kFrameMs;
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

using Pixels = std::vector<std::uint8_t>;

using vokrin_bench::Reply;

// A connection to the virtual display that finds the panel's window and reads its pixels.
class Screen {
public:
    explicit Screen(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
    ~Screen() { xcb_disconnect(c_); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool Connected() const { return xcb_connection_has_error(c_) == 0; }

    // The viewable top-level window titled "Vokrin"; 0 while there is none.
    xcb_window_t FindPanel() {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr));
        if (!tree) {
            return 0;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]),
                                                nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                vokrin_bench::Titled(c_, children[i], "Vokrin")) {
                return children[i];
            }
        }
        return 0;
    }

    // The LED's pixels as the server holds them; empty when the read failed.
    Pixels Led(xcb_window_t window) {
        const Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, kLedX, kLedY,
                                              kLedSize, kLedSize, ~0u),
                                nullptr));
        if (!image) {
            return {};
        }
        const std::uint8_t* data = xcb_get_image_data(image.get());
        return Pixels(data, data + xcb_get_image_data_length(image.get()));
    }

private:
    xcb_connection_t* c_;
};

// The LED's pixels once they have read the same for half a second; empty after 10 s without.
Pixels Settled(Screen& screen, xcb_window_t window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Pixels last = screen.Led(window);
    int same = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(50));
        Pixels now = screen.Led(window);
        same = !now.empty() && now == last ? same + 1 : 0;
        if (same == 10) {
            return now;
        }
        last = std::move(now);
    }
    return {};
}

void BM_SignalToLedPixels(benchmark::State& state) {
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
    std::string error;
    const auto plant = platform::PlantBus::Attach(bus.name(), &error);
    const std::int32_t signal = plant ? plant->FindOrCreate(kSignal) : 0;
    const std::int32_t operation = plant ? plant->FindOrCreate("G_Operation") : 0;
    if (signal <= 0 || operation <= 0 || plant->Write(signal, 0) != platform::BusStatus::Ok ||
        plant->Write(operation, vokrin_bench::kManualOperation) != platform::BusStatus::Ok) {
        state.SkipWithError(("cannot drive the plant bus: " + error).c_str());
        return;
    }

    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()},
                                    {plantDir, display.Environment(), {}});
    Screen screen(display.Name());
    xcb_window_t window = 0;
    if (!screen.Connected() ||
        !vokrin_test::WaitUntil(
            [&] { return vokrin_test::PanelBuilt(plantDir) && (window = screen.FindPanel()) != 0; },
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
        !vokrin_test::WaitUntil([&] { return screen.Led(window) == shows[0]; },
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
            const Pixels now = screen.Led(window);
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
    ReportLatencies(state, std::move(latencies), kBarMs);
}
BENCHMARK(BM_SignalToLedPixels)
    ->UseManualTime()
    ->Iterations(kChanges)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
