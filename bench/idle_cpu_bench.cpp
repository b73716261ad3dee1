// CPU time of the idle panel against a bare process with the same polling threads.
//
// The real panel runs on the demo plant with `vokrin-plant simulate` answering it. The simulator
// keeps the plant in manual operation and the reason dialog is off, so the panel is shown and
// waits for nothing (with the dialog open, the supervisor would hand a poll of it to the GUI
// thread every 50 ms). Nothing is pressed: every LED, read-out and key thread and the focus
// supervisor polls. Its log tells how many polling threads of each period it started (LEDs and
// the focus supervisor 50 ms; read-outs and key threads 100 ms). That count is checked against
// every thread of the process, by the name /proc/PID/task/*/comm gives it:
//   "vokrin"        the GUI thread (the process's first thread) and the polling threads, which
//                   keep the program's name;
//   "vokrin-keys"   on X11 only, the key-state thread that follows the server's key events; it
//                   sleeps until a key moves, so the bare process has none;
//   Qt's own        "QXcbEventQueue" and "QDBusConnection" (X11), "Thread (pooled)" (a thread
//                   pool that lets its threads go after 30 s idle); none polls.
// A thread of any other name, or counts that differ, fail the benchmark. Beside the panel, in the
// same run, idle-threads starts as many polling threads with the same sleeps and nothing else.
// After both have settled (3 s), the CPU time each spends over the same 30 s window is read from
// /proc:
//   panel_ms, bare_ms   utime + stime of /proc/PID/stat (clock ticks, 10 ms on Linux),
//                       ratio = panel / bare;
//   ratio_sched         the same ratio from the threads' run times in /proc/PID/task/*/schedstat
//                       (nanoseconds; the ticks are coarse next to the bare process's figure);
//   xvfb_ms             on X11, what the X server spent meanwhile.
// Argument 0 runs the panel on a virtual X server, argument 1 on Qt's offscreen platform without
// a display. The bar: ratio at most 1.2. BM_IdleCpuModbusBesideBus compares the panel on the
// Modbus link with the panel on the bus (bar 1.3).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "demo_plant.h"
#include "test_support.h"
#include "virtual_display.h"

namespace {

using std::chrono::seconds;

constexpr auto kSettle = seconds(3);
// As the Modbus link names its scan and heartbeat threads.
const std::string kScanThread = "vokrin-modbus";
const std::string kBeatThread = "vokrin-beat";
constexpr auto kWindow = seconds(30);

// utime + stime of process `pid` in milliseconds; nullopt when it cannot be read.
std::optional<double> StatCpuMs(pid_t pid) {
    const std::string stat = vokrin_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(name + 1));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // After the name: state is field 3, utime field 14, stime field 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoull(field);
        } else if (index == 15) {
            stime = std::stoull(field);
            return static_cast<double>(utime + stime) * 1000.0 /
                   static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return std::nullopt;
}

// The run time of the thread whose /proc directory is `task`, in milliseconds.
double TaskRunMs(const std::string& task) {
    std::uint64_t ns = 0;
    std::istringstream(vokrin_test::ReadFile(task + "/schedstat")) >> ns;
    return static_cast<double>(ns) / 1e6;
}

// The run times of the live threads of process `pid`, summed, in milliseconds; with `name`, of
// those that carry that name only.
double SchedCpuMs(pid_t pid, const std::optional<std::string>& name = std::nullopt) {
    double ms = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string dir = task.path().string();
        if (!name || vokrin_test::ReadFile(dir + "/comm") == *name + "\n") {
            ms += TaskRunMs(dir);
        }
    }
    return ms;
}

// The run time of the GUI thread (the first) of process `pid`, in milliseconds.
double GuiThreadCpuMs(pid_t pid) {
    const std::string id = std::to_string(pid);
    return TaskRunMs("/proc/" + id + "/task/" + id);
}

// The name of each thread of process `pid`, with how many threads carry it, and the name of its
// first thread (the GUI thread).
struct ProcessThreads {
    std::map<std::string, int> byName;
    std::string first;
};

ProcessThreads ThreadsOf(pid_t pid) {
    ProcessThreads threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name = vokrin_test::ReadFile(task.path().string() + "/comm");
        if (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        ++threads.byName[name];
        if (task.path().filename() == std::to_string(pid)) {
            threads.first = name;
        }
    }
    return threads;
}

struct ThreadCounts {
    int every50ms = 0;
    int every100ms = 0;
    int polling() const { return every50ms + every100ms; }
};

// The polling threads the panel's log says it started.
ThreadCounts CountFromLog(const std::string& log) {
    ThreadCounts counts;
    for (const std::string& line : vokrin_test::SplitLines(log)) {
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos) {
            continue;
        }
        const std::string message = line.substr(dash + 3);
        const bool ledWithSignal = message.starts_with(" LED") && message.size() >= 6 &&
                                   (message.compare(message.size() - 6, 3, "DI_") == 0 ||
                                    message.compare(message.size() - 6, 3, "DO_") == 0);
        // Written by the GUI thread as the supervisor starts, before the panel counts as built.
        const bool focus = message.starts_with("   StatusPCIndex ");
        const bool keyThread = message.starts_with("Create ButtonSelectOpen ") ||
                               message.starts_with("Create ButtonOpenBin ") ||
                               message.starts_with("Create ButtonFlushBin ") ||
                               message.starts_with(".   Key1 ");
        const bool readOut = message.find("        ThreadNum ") != std::string::npos;
        counts.every50ms += ledWithSignal || focus ? 1 : 0;
        counts.every100ms += keyThread || readOut ? 1 : 0;
    }
    return counts;
}

// Why the threads of the panel are not those the log and the platform account for; empty when
// they are. `program` is the name the panel's own threads carry.
std::string ThreadMismatch(const ProcessThreads& threads, const std::string& program,
                           const ThreadCounts& counts, bool onX, int linkThreads = 0) {
    static const std::set<std::string> kQtThreads = {"QXcbEventQueue", "QDBusConnection",
                                                     "Thread (pooled)"};
    // As the key-state query of the platform layer names its thread.
    static const std::string kKeyStateThread = "vokrin-keys";
    if (threads.first != program) {
        return "the GUI thread is named \"" + threads.first + "\", not \"" + program + "\"";
    }
    std::string problems;
    auto add = [&problems](const std::string& problem) {
        problems += (problems.empty() ? "" : "; ") + problem;
    };
    const auto count = [&threads](const std::string& name) {
        const auto found = threads.byName.find(name);
        return found == threads.byName.end() ? 0 : found->second;
    };
    if (count(program) - 1 != counts.polling()) {
        add("the log names " + std::to_string(counts.polling()) +
            " polling threads, the process has " + std::to_string(count(program) - 1) +
            " besides the GUI thread");
    }
    if (count(kScanThread) != linkThreads) {
        add(std::to_string(count(kScanThread)) + " Modbus scan threads, expected " +
            std::to_string(linkThreads));
    }
    if (count(kBeatThread) > linkThreads) {
        add(std::to_string(count(kBeatThread)) + " heartbeat threads, expected at most " +
            std::to_string(linkThreads));
    }
    const int keyThreads = onX ? 1 : 0;
    if (count(kKeyStateThread) != keyThreads) {
        add(std::to_string(count(kKeyStateThread)) + " key-state threads, expected " +
            std::to_string(keyThreads));
    }
    for (const auto& [name, n] : threads.byName) {
        if (name != program && name != kKeyStateThread && name != kScanThread &&
            name != kBeatThread && !kQtThreads.contains(name)) {
            add(std::to_string(n) + " thread(s) named \"" + name + "\" of unknown origin");
        }
    }
    return problems;
}

void BM_IdlePanelCpu(benchmark::State& state) {
    const bool onX = state.range(0) == 0;
    state.SetLabel(onX ? "x11" : "offscreen");
    std::optional<vokrin_test::VirtualDisplay> display;
    vokrin_test::ProcessOptions panelOptions;
    if (onX) {
        display.emplace();
        if (!display->Start()) {
            state.SkipWithError("no Xvfb came up");
            return;
        }
        panelOptions.environment = display->Environment();
    } else {
        panelOptions.unset = {"DISPLAY"};
    }
    vokrin_test::ScopedBus bus;
    vokrin_test::TempDir dir;
    std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
    const std::string plant = dir / "plant";
    vokrin_bench::DisableReasonDialog(plant);
    panelOptions.workingDirectory = plant;

    vokrin_test::ChildProcess simulator({vokrin_test::PlantToolBinary(), "simulate", plant});
    if (!vokrin_test::WaitUntil([&] { return simulator.OutputSoFar().starts_with("simulating "); },
                                seconds(30))) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    vokrin_test::ChildProcess panel({vokrin_test::VokrinBinary()}, panelOptions);
    if (!vokrin_test::WaitUntil([&] { return vokrin_test::PanelBuilt(plant); }, seconds(30))) {
        state.SkipWithError("the panel did not start");
        return;
    }
    const std::string log = plant + "/data/vokrin.log";
    if (!vokrin_test::WaitUntil(
            [&] {
                return vokrin_test::ReadFile(log).find(" - DEBUG: unhide") != std::string::npos;
            },
            seconds(10))) {
        state.SkipWithError("the panel was not shown in manual operation");
        return;
    }
    const ThreadCounts counts = CountFromLog(vokrin_test::ReadFile(log));
    // A thread that Qt starts names itself once it runs; until then it carries the program's
    // name. Showing the window starts some, so the count is taken again until it holds (or 10 s).
    const std::string program =
        std::filesystem::path(vokrin_test::VokrinBinary()).filename().string();
    std::string mismatch;
    if (!vokrin_test::WaitUntil(
            [&] {
                mismatch = ThreadMismatch(ThreadsOf(panel.pid()), program, counts, onX);
                return mismatch.empty();
            },
            seconds(10))) {
        state.SkipWithError(mismatch.c_str());
        return;
    }
    vokrin_test::ChildProcess bare({BARE_THREADS, std::to_string(counts.every50ms) + "x50",
                                    std::to_string(counts.every100ms) + "x100"});

    std::this_thread::sleep_for(kSettle);
    double panelMs = 0;
    double bareMs = 0;
    double panelSched = 0;
    double bareSched = 0;
    double xvfbMs = 0;
    for (auto _ : state) {
        const auto panel0 = StatCpuMs(panel.pid());
        const auto bare0 = StatCpuMs(bare.pid());
        const double panelSched0 = SchedCpuMs(panel.pid());
        const double bareSched0 = SchedCpuMs(bare.pid());
        const auto xvfb0 = display ? StatCpuMs(display->Pid()) : std::optional<double>(0);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const auto panel1 = StatCpuMs(panel.pid());
        const auto bare1 = StatCpuMs(bare.pid());
        const double panelSched1 = SchedCpuMs(panel.pid());
        const double bareSched1 = SchedCpuMs(bare.pid());
        const auto xvfb1 = display ? StatCpuMs(display->Pid()) : std::optional<double>(0);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!panel0 || !panel1 || !bare0 || !bare1 || !xvfb0 || !xvfb1 || !panel.Running() ||
            !bare.Running()) {
            state.SkipWithError("a process ended during the window");
            break;
        }
        state.SetIterationTime(elapsed.count());
        panelMs += *panel1 - *panel0;
        bareMs += *bare1 - *bare0;
        panelSched += panelSched1 - panelSched0;
        bareSched += bareSched1 - bareSched0;
        xvfbMs += *xvfb1 - *xvfb0;
    }
    if (bareMs <= 0 || bareSched <= 0) {
        state.SkipWithError("the bare process spent no measurable CPU time");
    }
    ::kill(bare.pid(), SIGTERM);
    bare.Wait(seconds(10));
    vokrin_test::WriteFile(plant + "/quit", "");
    panel.Wait(seconds(20));
    ::kill(simulator.pid(), SIGTERM);
    simulator.Wait(seconds(10));

    state.counters["threads_50ms"] = counts.every50ms;
    state.counters["threads_100ms"] = counts.every100ms;
    state.counters["panel_ms"] = panelMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["ratio"] = bareMs > 0 ? panelMs / bareMs : 0;
    state.counters["ratio_sched"] = bareSched > 0 ? panelSched / bareSched : 0;
    if (display) {
        state.counters["xvfb_ms"] = xvfbMs;
    }
}
BENCHMARK(BM_IdlePanelCpu)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One demo plant run by the panel with its simulator, on a plant bus of its own; with `modbus`,
// the panel reaches its simulator through the Modbus link (the simulator serving the plant on
// `port`), else through the bus.
struct DemoRun {
    vokrin_test::TempDir dir;
    std::string plant = dir / "plant";
    std::unique_ptr<vokrin_test::ChildProcess> simulator;
    std::unique_ptr<vokrin_test::ChildProcess> panel;

    // Empty when both run and the panel is shown; else why not.
    // `extra`: further lines of modbus.ini's section.
    std::string Start(bool modbus, int port, const std::string& bus,
                      const std::string& extra = "") {
        std::filesystem::copy(DEMO_DIRECTORY, dir.path(), std::filesystem::copy_options::recursive);
        vokrin_bench::DisableReasonDialog(plant);
        vokrin_test::ProcessOptions options;
        options.environment["VOKRIN_PLANT_BUS"] = bus;
        options.unset = {"DISPLAY", "VOKRIN_MODBUS_INI"};
        std::vector<std::string> simulate = {vokrin_test::PlantToolBinary(), "simulate", plant};
        if (modbus) {
            vokrin_bench::UseModbusLink(plant, port, MODBUS_LIBRARY, extra);
            simulate.insert(simulate.end(), {"--modbus", std::to_string(port)});
        }
        simulator = std::make_unique<vokrin_test::ChildProcess>(simulate, options);
        if (!vokrin_test::WaitUntil(
                [&] { return simulator->OutputSoFar().starts_with("simulating "); }, seconds(30))) {
            return "the simulator did not start: " + simulator->OutputSoFar();
        }
        options.workingDirectory = plant;
        panel = std::make_unique<vokrin_test::ChildProcess>(
            std::vector<std::string>{vokrin_test::VokrinBinary()}, options);
        if (!vokrin_test::WaitUntil(
                [&] {
                    return vokrin_test::ReadFile(plant + "/data/vokrin.log")
                               .find(" - DEBUG: unhide") != std::string::npos;
                },
                seconds(30))) {
            return "the panel was not shown in manual operation";
        }
        return {};
    }
    ~DemoRun() {
        if (panel) {
            vokrin_test::WriteFile(plant + "/quit", "");
            panel->Wait(seconds(20));
        }
        if (simulator) {
            ::kill(simulator->pid(), SIGTERM);
            simulator->Wait(seconds(10));
        }
    }
};

// Two idle demo panels side by side over the same 30 s window, both on the offscreen platform:
// `base` and `other` (each: whether on the Modbus link, and further modbus.ini lines); base_ms
// and other_ms are their threads' run times (schedstat, nanoseconds: finer than the clock ticks
// of /proc/PID/stat), ratio = other_ms / base_ms. scan_thread_ms is the other panel's scan thread's
// own share (from its schedstat), beat_thread_ms its heartbeat thread's; base_gui_ms and
// other_gui_ms are the two GUI threads' run times. Two panels set up alike differ by several
// percent from run to run (ratios of 0.93 and 0.94 were seen), so a small difference is better
// read from the threads that make it.
void CompareIdlePanels(benchmark::State& state, bool baseModbus, const std::string& baseExtra,
                       const std::string& otherExtra) {
    const int port = vokrin_bench::BenchModbusPort(static_cast<int>(::getpid()));
    DemoRun base;
    DemoRun other;
    const std::string pid = std::to_string(::getpid());
    if (std::string why = base.Start(baseModbus, port + 1, "vokrin-idle-" + pid + "a", baseExtra);
        !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (std::string why = other.Start(true, port, "vokrin-idle-" + pid + "b", otherExtra);
        !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string program =
        std::filesystem::path(vokrin_test::VokrinBinary()).filename().string();
    for (const DemoRun* run : {&base, &other}) {
        const bool modbus = run == &other || baseModbus;
        const ThreadCounts counts =
            CountFromLog(vokrin_test::ReadFile(run->plant + "/data/vokrin.log"));
        std::string mismatch;
        if (!vokrin_test::WaitUntil(
                [&] {
                    mismatch = ThreadMismatch(ThreadsOf(run->panel->pid()), program, counts, false,
                                              modbus ? 1 : 0);
                    return mismatch.empty();
                },
                seconds(10))) {
            state.SkipWithError(("a panel's threads: " + mismatch).c_str());
            return;
        }
    }
    std::this_thread::sleep_for(kSettle);
    // The run times the counters report, in milliseconds: at one moment, or summed over windows.
    struct RunTimes {
        double base = 0, other = 0, scan = 0, beat = 0, baseGui = 0, otherGui = 0;
    };
    const auto now = [&] {
        const pid_t b = base.panel->pid();
        const pid_t o = other.panel->pid();
        return RunTimes{SchedCpuMs(b),
                        SchedCpuMs(o),
                        SchedCpuMs(o, kScanThread),
                        SchedCpuMs(o, kBeatThread),
                        GuiThreadCpuMs(b),
                        GuiThreadCpuMs(o)};
    };
    RunTimes sum;
    for (auto _ : state) {
        const RunTimes before = now();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const RunTimes after = now();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!base.panel->Running() || !other.panel->Running()) {
            state.SkipWithError("a panel ended during the window");
            break;
        }
        state.SetIterationTime(elapsed.count());
        sum.base += after.base - before.base;
        sum.other += after.other - before.other;
        sum.scan += after.scan - before.scan;
        sum.beat += after.beat - before.beat;
        sum.baseGui += after.baseGui - before.baseGui;
        sum.otherGui += after.otherGui - before.otherGui;
    }
    for (const DemoRun* run : {&base, &other}) {
        if (vokrin_test::ReadFile(run->plant + "/data/vokrin.log").find("ERROR: plant link lost") !=
            std::string::npos) {
            state.SkipWithError("a Modbus link was lost during the run");
        }
    }
    state.counters["base_ms"] = sum.base;
    state.counters["other_ms"] = sum.other;
    state.counters["ratio"] = sum.base > 0 ? sum.other / sum.base : 0;
    state.counters["scan_thread_ms"] = sum.scan;
    state.counters["beat_thread_ms"] = sum.beat;
    state.counters["base_gui_ms"] = sum.baseGui;
    state.counters["other_gui_ms"] = sum.otherGui;
}

// The idle panel on the Modbus link (other) beside the same panel on the built-in bus (base),
// bar 1.3. The link adds its scan thread (every 20 ms by default, the demo's 24 variables in four
// requests), and each poll of the panel's threads asks the link whether its value is live.
void BM_IdleCpuModbusBesideBus(benchmark::State& state) {
    CompareIdlePanels(state, false, "", "");
}
BENCHMARK(BM_IdleCpuModbusBesideBus)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The heartbeat's cost: the idle panel on the Modbus link with a heartbeat every 100 ms (other)
// beside the same panel without one (base), bar 1.05. It adds the heartbeat thread's writes and
// the GUI thread's confirmations, once per period.
void BM_IdleCpuHeartbeat(benchmark::State& state) {
    CompareIdlePanels(state, true, "", "Heartbeat=holding:100\r\nHeartbeatPeriod=100\r\n");
}
BENCHMARK(BM_IdleCpuHeartbeat)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
