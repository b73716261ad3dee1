#pragma once

// Helpers shared by the test suite: temporary directories, a private plant bus per test,
// running the real programs as child processes, and reading what they wrote. The system-bound
// parts live in test_support_linux.cpp and test_support_windows.cpp; the Windows build runs
// under Wine.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class PlantBus;
}

namespace vokrin_test {

// Paths of the programs under test (set by CMake). VokrinBinary() is empty in a build without
// the panel (the Windows build).
std::string VokrinBinary();
std::string PlantToolBinary();

// A fresh directory under $TMPDIR, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Gives this process (and the children it starts) a plant bus of its own for the object's
// lifetime: sets VOKRIN_PLANT_BUS to a unique name and removes the segment afterwards.
class ScopedBus {
public:
    ScopedBus();
    ~ScopedBus();
    ScopedBus(const ScopedBus&) = delete;
    ScopedBus& operator=(const ScopedBus&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Keeps plant bus `name` attached (created when missing) for the object's lifetime, as the
// panel keeps it on a station. On Windows a bus vanishes with its last holder: programs run one
// after another see each other's writes only while something holds it. On Linux the bus lasts
// anyway and holding it changes nothing.
class BusHolder {
public:
    explicit BusHolder(const std::string& name);
    ~BusHolder();
    BusHolder(const BusHolder&) = delete;
    BusHolder& operator=(const BusHolder&) = delete;
    platform::PlantBus& bus() const { return *bus_; }

private:
    std::unique_ptr<platform::PlantBus> bus_;
};

struct ProcessOptions {
    std::string workingDirectory;  // empty: the test's own
    // Added to the inherited environment, after QT_QPA_PLATFORM=offscreen and a private
    // XDG_RUNTIME_DIR, which it may override.
    std::map<std::string, std::string> environment;
    // Removed from the environment after that (QT_QPA_PLATFORM and DISPLAY, for a run without a
    // display).
    std::vector<std::string> unset;
};

struct ProcessResult {
    int exitCode = -1;  // exit status, or -1 when killed by a signal or timed out
    int signal = 0;     // terminating signal, 0 when it exited
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// A child process with its standard output and error captured in files.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~ChildProcess();  // kills the child if it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the child ends or `timeout` passes (then kills it and sets timedOut).
    ProcessResult Wait(std::chrono::milliseconds timeout);
#ifndef _WIN32
    // Sends `signal`, then waits as Wait() does. Under ThreadSanitizer the signal is sent again
    // every second while the child runs: that runtime holds an asynchronous signal back until
    // the next call it intercepts, and now and then never hands it on (the child was found
    // asleep in its polling loop with nothing pending). Our programs take a repeated request as
    // the same request, so this changes nothing else; in every other build one signal must do.
    ProcessResult EndWith(int signal, std::chrono::milliseconds timeout);
#else
    // Hands console event `event` (CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT) to the
    // child as the system does, on a thread started in it at kernelbase's CtrlRoutine, then
    // waits as Wait() does. (GenerateConsoleCtrlEvent reaches no child under Wine: it sends no
    // Ctrl+Break at all, and Ctrl+C only to every process of a console, the test's included.)
    // The child runs in a process group of its own, where under Wine a program that catches no
    // console event goes on (it would otherwise end with status 0 there, where Windows gives
    // STATUS_CONTROL_C_EXIT): a missing handler shows as a timeout.
    ProcessResult EndWithConsoleEvent(unsigned long event, std::chrono::milliseconds timeout);
#endif
    // Whether the child has ended (does not reap it).
    bool Running() const;
    // What the child has written to standard output so far.
    std::string OutputSoFar() const;

private:
    pid_t pid_ = -1;
    void* process_ = nullptr;  // Windows: the process handle
    TempDir capture_;
    bool reaped_ = false;
};

// Runs a program to its end (killing it after `timeout`).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The vokrin-plant tool with `args`: its argv, and a run to its end (killed after 60 s).
std::vector<std::string> ToolArgv(const std::vector<std::string>& args);
ProcessResult PlantTool(const std::vector<std::string>& args);

// Whole-file helpers; ReadFile returns "" for a missing file or one that is not a regular file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

// The file behind the plant bus segment `name` (Linux only).
std::string SegmentPath(const std::string& name);
// The segment's bytes as any process sees them ("" when there is none), and whether it exists.
// On Windows they map the segment for a moment, which keeps it alive for that moment.
std::string SegmentBytes(const std::string& name);
bool SegmentExists(const std::string& name);

// Where the plant bus segment's header keeps its next sequence number (a 64-bit count);
// plant_bus_test.cpp checks it against a real bus.
inline constexpr std::size_t kBusSequenceOffset = 40;

// Overwrites bytes of segment `name` in place, as another program writing to it would.
void PokeSegment(const std::string& name, std::size_t offset, const void* bytes, std::size_t size);
template <typename T>
void PokeSegment(const std::string& name, std::size_t offset, const T& value) {
    PokeSegment(name, offset, &value, sizeof value);
}

// One command write as the plant saw it: the values written to "M_Component", "M_Bin" and
// "M_Silo", in that order, and when the first of them was made (the writer's monotonic clock,
// microseconds).
struct Command {
    int component = 0;
    int bin = 0;
    int silo = 0;
    std::int64_t timeUs = 0;
    bool operator==(const Command& other) const {
        return component == other.component && bin == other.bin && silo == other.silo;
    }
};
std::ostream& operator<<(std::ostream& out, const Command& command);

// Follows the command writes on plant bus `busName` from the moment of construction on, through
// the bus's write ring (so every write is seen, not only the last values). The bus must exist.
class CommandWatch {
public:
    explicit CommandWatch(const std::string& busName);
    ~CommandWatch();
    CommandWatch(const CommandWatch&) = delete;
    CommandWatch& operator=(const CommandWatch&) = delete;

    // Every complete command write made since construction, in order. Fails the test when a
    // write was lost to the ring or a triple came out of order.
    std::vector<Command> Commands();
    // Waits up to `timeout` until at least `count` command writes were made; returns them all.
    std::vector<Command> WaitFor(std::size_t count, std::chrono::milliseconds timeout);

    // Holds or releases a key on the bus's simulated keyboard.
    void SetKey(int code, bool held);
    // Sets plant variable `name` (created when missing) to `value`, as the plant would; fails
    // the test when the bus refuses it.
    void SetVariable(const std::string& name, std::int32_t value);

private:
    void Resolve();

    std::unique_ptr<platform::PlantBus> bus_;
    std::uint64_t next_ = 0;
    std::int32_t component_ = 0, bin_ = 0, silo_ = 0;  // identifiers, 0 until known
    std::vector<Command> commands_;
    Command partial_;
    int filled_ = 0;  // values of partial_ written so far
};

// What a key thread needs to act on a change and settle: two polling cycles (100 ms each) and
// the pause after a press. Waiting this long after the writes a step expects shows that no more
// follow.
inline constexpr std::chrono::milliseconds kSettle{450};

// Whether the panel running in plant directory `plant` has built its panel: its status file
// there says status 2. Reads the file once.
bool PanelBuilt(const std::string& plant);

// Splits on CR LF (and a lone LF), dropping the final empty piece.
std::vector<std::string> SplitLines(const std::string& text);

// Lets `count` threads set off together: each calls ArriveAndWait(), which returns once all
// have arrived. Used instead of std::latch, whose wait in MinGW's libstdc++ 12 can miss its
// wake-up and sleep for good (a test of four threads hung about once in 2000 rounds under Wine).
class StartingGate {
public:
    explicit StartingGate(int count) : waiting_(count) {}
    void ArriveAndWait() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) {
            std::this_thread::yield();
        }
    }

private:
    std::atomic<int> waiting_;
};

// Waits up to `timeout` for `condition` to hold, polling every 10 ms.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vokrin_test
