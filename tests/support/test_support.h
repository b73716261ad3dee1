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
#include <set>
#include <string>
#include <string_view>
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

// A case's description as the name of a parameterised test ("no layout file" gives
// "NoLayoutFile"): each word capitalised, and every character a test name may not hold dropped.
std::string CaseName(std::string_view description);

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

// Sets or removes environment variable `name` of this process (and of the children it starts
// from then on).
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Puts environment variable `name` back on destruction as it was at construction, set or not.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::string name);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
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
    ScopedEnvironment variable_;
};

// Attaches to plant bus `name`, creating it when missing, as a program on the station would;
// null, with the test failed (not stopped), when the bus refuses.
std::unique_ptr<platform::PlantBus> AttachBus(const std::string& name);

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
    // A file or device that standard output goes to instead of the capture (the result's `out`
    // is then ""); empty: captured.
    std::string standardOutput = {};
};

struct ProcessResult {
    int exitCode = -1;  // exit status, or -1 when killed by a signal or timed out
    int signal = 0;     // terminating signal, 0 when it exited
    bool timedOut = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

// A request to end, as the system hands it to a program: a signal on Linux, a console event on
// Windows. `name` is what the programs and platform::TerminationRequested() call it.
struct EndRequest {
    unsigned long code = 0;  // the signal number, or the console event (CTRL_C_EVENT, ...)
    const char* name = "";
};
// The request a supervisor sends to stop a program: SIGTERM on Linux; Ctrl+Break on Windows,
// where a console program gets no service stop.
EndRequest StopRequest();
// Every request our programs take as one to end: SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C,
// Ctrl+Break and the console closing on Windows.
std::vector<EndRequest> EndRequests();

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
    // Hands `request` to the child, then waits as Wait() does.
    //
    // Linux: the signal. Under ThreadSanitizer it is sent again every second while the child
    // runs: that runtime holds an asynchronous signal back until the next call it intercepts,
    // and now and then never hands it on (the child was found asleep in its polling loop with
    // nothing pending). Our programs take a repeated request as the same request, so this
    // changes nothing else; in every other build one signal must do.
    //
    // Windows: the console event, as the system hands it, on a thread started in the child at
    // kernelbase's CtrlRoutine. (GenerateConsoleCtrlEvent reaches no child under Wine: it sends
    // no Ctrl+Break at all, and Ctrl+C only to every process of a console, the test's included.)
    // The child runs in a process group of its own, where under Wine a program that catches no
    // console event goes on (it would otherwise end with status 0 there, where Windows gives
    // STATUS_CONTROL_C_EXIT): a missing handler shows as a timeout.
    ProcessResult EndWith(const EndRequest& request, std::chrono::milliseconds timeout);
    // Ends a child the test needs no more and waits as Wait() does: with SIGTERM on Linux; on
    // Windows at once, as a crash would end it.
    ProcessResult Stop(std::chrono::milliseconds timeout);
    // Ends the child at once, as a crash would (SIGKILL on Linux), and waits as Wait() does.
    ProcessResult Kill(std::chrono::milliseconds timeout);
    // Whether the child has ended (does not reap it).
    bool Running() const;
    // What the child has written to standard output so far.
    std::string OutputSoFar() const;

private:
    pid_t pid_ = -1;
    void* process_ = nullptr;  // Windows: the process handle
    TempDir capture_;
    std::string outPath_;  // where standard output goes: the capture, or ProcessOptions's own
    bool reaped_ = false;
};

// Runs a program to its end (killing it after `timeout`).
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The vokrin-plant tool with `args`: its argv, and a run to its end (killed after 60 s).
std::vector<std::string> ToolArgv(const std::vector<std::string>& args);
ProcessResult PlantTool(const std::vector<std::string>& args);

// Holds every thread of process `pid` where it is, and returns once it has stopped (SIGSTOP on
// Linux; each thread suspended on Windows); ResumeProcess lets it go on. Failures fail the test.
void SuspendProcess(pid_t pid);
void ResumeProcess(pid_t pid);

// Whether a test can look into another process of its user (its mappings, the call its main
// thread waits in): through /proc on Linux; not on Windows.
bool CanInspectProcesses();
// Whether process `pid` has plant bus segment `name` mapped and its main thread sleeps: a tool
// that polls the bus is past its start. Only where CanInspectProcesses().
bool SleepsWithSegmentMapped(pid_t pid, const std::string& name);

// A process of another user, which counts as running for this one (init, 1, on Linux); none on
// Windows, where a test run has no such process it can name.
std::optional<std::int32_t> OtherUsersProcess();

// A device that refuses every write, as a full disk does (/dev/full); empty where the system
// has none (Windows).
std::string FullDevice();

// Whole-file helpers; ReadFile returns "" for a missing file or one that is not a regular file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

// A path that names no regular file and that a careless read would wait on: a FIFO nobody
// writes to, made as DIR/fifo, on Linux; the console device CON on Windows.
std::string WaitingDevice(const TempDir& dir);
// Whether `device`, from WaitingDevice(), is still that device and not a file put in its place.
bool StillAWaitingDevice(const std::string& device);
// Devices, which name no regular file and must never be written nor read with a wait: the
// waiting device in `dir` and /dev/null on Linux; device names bare and inside `dir` on Windows
// (opening CON would wait for a key, a serial port would raise its control lines).
std::vector<std::string> DevicePaths(const TempDir& dir);
// The permission bits of a writable file that this system keeps as given: 0640 on Linux; 0666
// on Windows, whose C runtime shows a file's read-only attribute as its only permission.
unsigned WritableFileMode();
// Takes every permission on file `path` away from this process; false where that cannot be
// done (root reads anything; Windows knows only read-only).
bool MakeUnreadable(const std::string& path);
// Whether symbolic links can be made here: not under Wine, whose CreateSymbolicLinkW makes none
// (yet reports success), and MinGW's std::filesystem::create_symlink is not implemented.
bool SymbolicLinksWork();
// Other spellings of existing directory `directory` that name it on this system, beyond a
// trailing "/" and "/.": upper case and a trailing backslash on Windows, whose file system
// ignores case; none on Linux.
std::vector<std::string> SystemSpellings(const std::string& directory);

// What a plant bus segment is on this system. Linux: a file of its own (/dev/shm/NAME) with mode
// bits, which any program of its user may shrink, rewrite or remove while others map it. Windows:
// a named file mapping with an access list and no mode bits, seen in whole pages, that lasts only
// while someone maps it and can be neither resized nor removed meanwhile.
bool SegmentIsAFile();

// The file behind the plant bus segment `name`; "" on Windows.
std::string SegmentPath(const std::string& name);
// The segment's bytes as any process sees them ("" when there is none), and whether it exists.
// On Windows they map the segment for a moment, which keeps it alive for that moment.
std::string SegmentBytes(const std::string& name);
bool SegmentExists(const std::string& name);
// Whether segment `name` holds exactly `bytes`: on Windows, where a mapping is seen in whole
// pages, the bytes may be followed by zeroes up to the end of their last page.
bool SegmentHolds(const std::string& name, const std::string& bytes);

// Only where SegmentIsAFile(), which they need: shrink or grow segment `name` to `size` bytes,
// and read or set its mode bits (07777), as another program of the user could. Failures fail
// the test.
void ResizeSegment(const std::string& name, std::size_t size);
unsigned SegmentMode(const std::string& name);
void SetSegmentMode(const std::string& name, unsigned mode);

// Lets every user read segment `name` (`open`), as mode 0644 does on Linux and an access list
// that lets Everyone read does on Windows, or gives it back to this user alone.
void SetSegmentOpenToOthers(const std::string& name, bool open);

// Sets this process's file creation mask and returns the one before (Linux only; Windows has
// none and the test fails).
unsigned SetUmask(unsigned mask);

// Where the plant bus segment's header keeps its next sequence number (a 64-bit count);
// PlantBusTest.HeaderOffsetsAreTheOnesTheseTestsForge checks it against a real bus.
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

// The long options ("--name") that `text` names: a program's --help, its manual page, the words
// its completion offers.
std::set<std::string> OptionsNamedIn(const std::string& text);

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
