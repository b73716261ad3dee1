// From manual operation starting on the plant bus ("G_Operation" rising from 0 to 2) to the
// panel's main window being mapped on the X server: the real panel on the demo plant, reason
// dialog off, under a virtual X server of the benchmark's own (no window manager, so the map is
// the panel's own and nothing stands between it and the server).
//
// The benchmark's connection selects SubstructureNotify on the root window before the panel
// starts, so every map and unmap of a top-level window reaches it as an event; the panel's main
// window is the one titled "Vokrin" that gets mapped (the application's title window, never
// mapped, bears that name too for a while at start-up). Each round writes 2 at a random phase of
// the focus supervisor's 50 ms polling cycle and waits for the main window's MapNotify; the
// latency runs from just before the write (the machine's monotonic clock) to the moment the event
// is read, so it includes the supervisor's wait for its next poll, the position file's read and
// the hand-over to the GUI thread. Between rounds 0 is written and the window's UnmapNotify
// awaited, so that each round starts hidden. The bar is the polling period plus 100 ms for the
// position file and the hand-over; the counters give min, median, 90th percentile, worst and how
// many rounds missed it.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <xcb/xcb.h>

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
#include "platform/plant/plant_bus.h"
#include "test_support.h"
#include "virtual_display.h"
#include "x_connection.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr int kRounds = 40;
constexpr double kPollingMs = 50;
constexpr double kHandOverMs = 100;
constexpr double kBarMs = kPollingMs + kHandOverMs;
constexpr std::int64_t kEventTimeoutUs = 3'000'000;
constexpr const char* kOperation = "G_Operation";
// Automatic operation on the bus, in which the panel hides.
constexpr std::int32_t kAutomatic = 0;

// A connection to the virtual display that hears every top-level window's map and unmap.
class MapWatch {
public:
    explicit MapWatch(const std::string& display) : x_(display) {
        if (!x_.Connected()) {
            return;
        }
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        const vokrin_test::XReply<xcb_generic_error_t> error(
            xcb_request_check(x_.native(), xcb_change_window_attributes_checked(
                                               x_.native(), x_.Root(), XCB_CW_EVENT_MASK, &mask)));
        selected_ = error == nullptr;
    }

    bool Connected() const { return x_.Connected(); }
    bool Selected() const { return selected_; }

    // Whether a top-level window titled `title` is viewable.
    bool AnyViewable(const std::string& title) { return x_.FindViewable(title) != 0; }

    // Drops every event received so far.
    void Drain() {
        while (vokrin_test::XReply<xcb_generic_event_t> event{xcb_poll_for_event(x_.native())}) {
        }
    }

    // Waits until the server reports a top-level window mapped that is titled `title`, until the
    // monotonic clock reads `deadlineUs`. Returns the monotonic time at which the event was read
    // and the window in `*window`; 0 on timeout or a broken connection.
    std::int64_t AwaitMap(const std::string& title, xcb_window_t* window, std::int64_t deadlineUs) {
        return Await(deadlineUs, [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) != XCB_MAP_NOTIFY) {
                return false;
            }
            *window = reinterpret_cast<const xcb_map_notify_event_t&>(event).window;
            return x_.Titled(*window, title);
        });
    }

    // Waits likewise until the server reports `window` unmapped.
    std::int64_t AwaitUnmap(xcb_window_t window, std::int64_t deadlineUs) {
        return Await(deadlineUs, [&](const xcb_generic_event_t& event) {
            return (event.response_type & 0x7f) == XCB_UNMAP_NOTIFY &&
                   reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window == window;
        });
    }

private:
    // The time the first event that `wanted` accepts was read (taken before `wanted` runs, which
    // may ask the server about the event's window), or 0 at `deadlineUs`.
    template <typename Wanted>
    std::int64_t Await(std::int64_t deadlineUs, Wanted wanted) {
        for (;;) {
            while (
                vokrin_test::XReply<xcb_generic_event_t> event{xcb_poll_for_event(x_.native())}) {
                const std::int64_t read = platform::MonotonicMicroseconds();
                if (wanted(*event)) {
                    return read;
                }
            }
            if (!Connected() || platform::MonotonicMicroseconds() >= deadlineUs) {
                return 0;
            }
            // Wakes at the event's arrival; the 1 ms cap only bounds the timeout's overshoot.
            pollfd socket{xcb_get_file_descriptor(x_.native()), POLLIN, 0};
            ::poll(&socket, 1, 1);
        }
    }

    vokrin_test::XConnection x_;
    bool selected_ = false;
};

void BM_ManualOperationToWindowMapped(benchmark::State& state) {
    vokrin_test::VirtualDisplay display;
    if (!display.Start()) {
        state.SkipWithError("no Xvfb came up");
        return;
    }
    vokrin_test::ScopedBus bus;
    vokrin_test::TempDir dir;
    std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    const std::string plantDir = dir / "plant";
    vokrin_bench::DisableReasonDialog(plantDir);

    const auto plant = vokrin_test::AttachBus(bus.name());
    const std::int32_t operation = plant ? plant->FindOrCreate(kOperation) : 0;
    if (operation <= 0 || plant->Write(operation, kAutomatic) != platform::BusStatus::Ok) {
        state.SkipWithError("cannot drive the plant bus");
        return;
    }

    // Listening before the panel starts: no map of its window goes unheard.
    MapWatch watch(display.Name());
    if (!watch.Connected() || !watch.Selected()) {
        state.SkipWithError("cannot watch the virtual display's top-level windows");
        return;
    }
    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()},
                                    {plantDir, display.Environment(), {}});
    // Built, and past the supervisor's first poll, which hides the window in automatic operation.
    if (!vokrin_test::WaitUntil([&] { return vokrin_test::PanelBuilt(plantDir); },
                                std::chrono::seconds(30))) {
        state.SkipWithError("the panel did not start");
        return;
    }
    std::this_thread::sleep_for(milliseconds(500));
    if (watch.AnyViewable("Vokrin")) {
        state.SkipWithError("the panel's window shows in automatic operation");
        return;
    }

    std::mt19937 random(1);
    std::vector<double> latencies;
    for (auto _ : state) {
        // A uniform point of the supervisor's polling cycle.
        std::this_thread::sleep_for(microseconds(20'000 + random() % 50'000));
        watch.Drain();
        const std::int64_t written = platform::MonotonicMicroseconds();
        plant->Write(operation, vokrin_bench::kManualOperation);
        xcb_window_t window = 0;
        const std::int64_t seen = watch.AwaitMap("Vokrin", &window, written + kEventTimeoutUs);
        if (seen == 0) {
            state.SkipWithError("the panel's window was not mapped within 3 s");
            break;
        }
        const double ms = static_cast<double>(seen - written) / 1000.0;
        latencies.push_back(ms);
        state.SetIterationTime(ms / 1000.0);

        // Hidden again before the next round, the position saved meanwhile.
        plant->Write(operation, kAutomatic);
        if (watch.AwaitUnmap(window, platform::MonotonicMicroseconds() + kEventTimeoutUs) == 0) {
            state.SkipWithError("the panel's window was not unmapped within 3 s");
            break;
        }
    }
    vokrin_test::WriteFile(plantDir + "/quit", "");
    panel.Wait(std::chrono::seconds(20));
    state.counters["rounds"] = static_cast<double>(latencies.size());
    state.counters["bar_ms"] = kBarMs;
    ReportLatencies(state, std::move(latencies), kBarMs);
}
BENCHMARK(BM_ManualOperationToWindowMapped)
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
