/*
 * Starts programs for the tests with posix_spawn, ends them with signals, and looks at processes
 * through /proc and at shared memory through /dev/shm. A ChildProcess writes its output to files,
 * and Wait is where its end is collected: EndWith, Stop and Kill send a signal and return what
 * Wait returns. Wait sets reaped_, which Running and the destructor check so that a collected pid
 * is not asked about or killed again. Reading, poking and finding a segment are plain file
 * operations on SegmentPath.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/plant/plant_bus.h"

extern char** environ;

namespace vokrin_test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vokrin-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs the writable buffer; afterwards pattern
    // holds the name of the directory it made.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

void SetEnvironment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) {
    ::unsetenv(name.c_str());
}

EndRequest StopRequest() {
    return {SIGTERM, "SIGTERM"};
}

std::vector<EndRequest> EndRequests() {
    return {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
}

// argv must name the program first: args[0] is used as a path, without a PATH search.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    // A map lets later assignments replace inherited ones. The order is inherited, defaults,
    // options.environment, then unset, so a name both set and unset ends up absent.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Splits at the first '=': "A=b=c" gives A and "b=c".
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    // The panel runs headless, on Qt's offscreen platform, with a runtime directory of its own
    // (Qt warns without one); a test may say otherwise.
    env["QT_QPA_PLATFORM"] = "offscreen";
    env["XDG_RUNTIME_DIR"] = capture_.path();
    for (const auto& [k, v] : options.environment) {
        env[k] = v;
    }
    for (const auto& name : options.unset) {
        env.erase(name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) {
        envStrings.push_back(k + "=" + v);
    }
    // Pointers are taken only once envStrings is complete, since growing the vector would move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    outPath_ = options.standardOutput.empty() ? capture_ / "out" : options.standardOutput;
    const std::string errPath = capture_ / "err";
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in the order they were added, so a relative standardOutput is opened from
    // the test's own directory, where Wait later reads it, and not from the child's.
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, with 0 for success.
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

// A child that no one waited for is killed and collected here, so neither a process nor a zombie
// outlives the test. SIGKILL can't be caught, so the blocking wait ends.
ChildProcess::~ChildProcess() {
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool ChildProcess::Running() const {
    if (reaped_) {
        return false;
    }
    // With WNOHANG, waitid succeeds and leaves si_pid at 0 while the child runs, hence the zeroed
    // struct. WNOWAIT leaves an ended child collectable, so Wait can still get its status.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

// Polls every 5 ms until the child ends or the deadline passes, then kills it. Call it once per
// child, since collecting the status gives the pid back to the system.
ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
    ProcessResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Asked before the clock is checked, so even a zero timeout picks up a child that has
        // already ended.
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            result.timedOut = true;
            break;
        }
        struct timespec pause {
            0, 5'000'000
        };
        ::nanosleep(&pause, nullptr);
    }
    reaped_ = true;
    // A timed-out child normally reports SIGKILL in signal. If it exited by itself just before the
    // kill, neither field is set and only timedOut tells.
    if (WIFEXITED(status) && !result.timedOut) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = ReadFile(outPath_);
    result.err = ReadFile(capture_ / "err");
    return result;
}

ProcessResult ChildProcess::EndWith(const EndRequest& request, std::chrono::milliseconds timeout) {
    const int signal = static_cast<int>(request.code);
#if defined(__SANITIZE_THREAD__)
    constexpr bool kResend = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    constexpr bool kResend = true;
#else
    constexpr bool kResend = false;
#endif
#else
    constexpr bool kResend = false;
#endif
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    ::kill(pid_, signal);
    // Only under ThreadSanitizer: repeats the signal each second while the child runs and over a
    // second remains. With a 10 s timeout the last repeat comes at about 9 s, leaving Wait the
    // final second.
    while (kResend && std::chrono::steady_clock::now() + std::chrono::seconds(1) < deadline &&
           !WaitUntil([&] { return !Running(); }, std::chrono::seconds(1))) {
        ::kill(pid_, signal);
    }
    // Clamped at zero, as the deadline may have passed by now.
    return Wait(std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
        deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{})));
}

ProcessResult ChildProcess::Stop(std::chrono::milliseconds timeout) {
    ::kill(pid_, SIGTERM);
    return Wait(timeout);
}

ProcessResult ChildProcess::Kill(std::chrono::milliseconds timeout) {
    ::kill(pid_, SIGKILL);
    return Wait(timeout);
}

namespace {

// The scheduler state letter of `pid` ('S' sleeping, 'T' stopped, ...).
char ProcessState(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // counts: in "12 (a) b) S 1" the state is two characters after it. An empty read, as for a
    // process that is gone, gives '?'.
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

}  // namespace

void SuspendProcess(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    // kill returns before the process has stopped, so the state is polled until it shows.
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(pid) == 'T'; }, std::chrono::seconds(60)));
}

void ResumeProcess(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
}

bool CanInspectProcesses() {
    return true;
}

bool SleepsWithSegmentMapped(pid_t pid, const std::string& name) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (ReadFile(proc + "/maps").find(SegmentPath(name)) == std::string::npos) {
        return false;
    }
    // The file starts with the number of the system call the process is blocked in. For a process
    // on a CPU it says "running", which does not parse, so the answer is false.
    std::istringstream syscall(ReadFile(proc + "/syscall"));
    long number = -1;
    syscall >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

std::optional<std::int32_t> OtherUsersProcess() {
    return 1;
}

// Opens normally, but each write fails with ENOSPC.
std::string FullDevice() {
    return "/dev/full";
}

// Opening a FIFO blocks until its other end is opened too. mkfifo fails on an existing name, so
// use this or DevicePaths once per directory.
std::string WaitingDevice(const TempDir& dir) {
    const std::string fifo = dir / "fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;  // nobody reads or writes its other end
    return fifo;
}

bool StillAWaitingDevice(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::vector<std::string> DevicePaths(const TempDir& dir) {
    return {WaitingDevice(dir), "/dev/null"};
}

unsigned WritableFileMode() {
    return 0640;
}

// Root can read a file whatever its mode bits, so the result is false for root even though the
// mode was changed.
bool MakeUnreadable(const std::string& path) {
    return ::chmod(path.c_str(), 0) == 0 && ::geteuid() != 0;
}

bool SymbolicLinksWork() {
    return true;
}

std::vector<std::string> SystemSpellings(const std::string&) {
    return {};
}

bool SegmentIsAFile() {
    return true;
}

std::string SegmentPath(const std::string& name) {
    return "/dev/shm/" + name;
}

std::string SegmentBytes(const std::string& name) {
    return ReadFile(SegmentPath(name));
}

void PokeSegment(const std::string& name, std::size_t offset, const void* bytes, std::size_t size) {
    // Neither creates nor truncates: a missing segment fails the test, and the bytes around the
    // poked range stay. The range must lie inside the segment, because pwrite past the end would
    // grow the file.
    const int fd = ::open(SegmentPath(name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << SegmentPath(name);
    EXPECT_EQ(::pwrite(fd, bytes, size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    ::close(fd);
}

bool SegmentExists(const std::string& name) {
    struct stat st {};
    return ::stat(SegmentPath(name).c_str(), &st) == 0;
}

bool SegmentHolds(const std::string& name, const std::string& bytes) {
    return SegmentBytes(name) == bytes;
}

void SetSegmentOpenToOthers(const std::string& name, bool open) {
    SetSegmentMode(name, open ? 0644 : 0600);
}

// Returns the previous mask, so a caller can put it back; the mask belongs to the whole process
// and children inherit it.
unsigned SetUmask(unsigned mask) {
    return ::umask(static_cast<mode_t>(mask));
}

}  // namespace vokrin_test
