#pragma once

// Time and peak memory of one measurement, taken in a child process of its own (fork and wait4,
// so POSIX only): the child's peak resident memory is what the measurement itself needed, with
// nothing left over from the measurements before it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace vokrin_bench {

// The calling process's resident memory now, in bytes (Linux: /proc/self/statm); 0 when unknown.
inline std::uint64_t ResidentBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%llu %llu", &size, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// What a child reports through its pipe: its seconds, a figure of the benchmark's own (0 when it
// has none), and its resident memory before the measurement began.
struct ChildReport {
    double seconds = 0;
    double extra = 0;
    std::uint64_t residentBefore = 0;
    bool ok = false;
};

struct ChildResult {
    double seconds = 0;
    double extra = 0;
    std::uint64_t peakBytes = 0;  // the child's peak resident memory above residentBefore
    bool ok = false;              // false when the child failed, or could not be run
};

// Runs `measure` in a child process and returns its report with the child's peak memory.
inline ChildResult RunInChild(const std::function<ChildReport()>& measure) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        const ChildReport report = measure();
        const bool sent =
            ::write(fds[1], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::_exit(sent && report.ok ? 0 : 1);
    }
    ::close(fds[1]);
    ChildReport report;
    const bool received =
        ::read(fds[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        return {};
    }
    ChildResult result;
    result.ok = received && report.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.seconds = report.seconds;
    result.extra = report.extra;
    const std::uint64_t peak = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // KiB
    result.peakBytes = peak > report.residentBefore ? peak - report.residentBefore : 0;
    return result;
}

// The best of `runs` children of `measure`: the least time and extra figure, the largest peak
// memory (what the measurement needs at worst); not ok as soon as one child fails.
inline ChildResult BestOfRuns(const std::function<ChildReport()>& measure, int runs) {
    ChildResult best;
    for (int run = 0; run < runs; ++run) {
        const ChildResult r = RunInChild(measure);
        if (!r.ok) {
            return r;
        }
        best.seconds = run == 0 ? r.seconds : std::min(best.seconds, r.seconds);
        best.extra = run == 0 ? r.extra : std::min(best.extra, r.extra);
        best.peakBytes = std::max(best.peakBytes, r.peakBytes);
        best.ok = true;
    }
    return best;
}

}  // namespace vokrin_bench
