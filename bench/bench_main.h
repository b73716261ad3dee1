#pragma once

// The main of every Google Benchmark program under bench/, so that a benchmark that cannot run
// fails the program, and with it `make bench`. SkipWithError alone prints an error row and leaves
// the exit status 0.
//
// RunSelectedBenchmarks runs the benchmarks the command line selects, reported as Google
// Benchmark reports them (--benchmark_format and --benchmark_out are honoured), and returns how
// many runs ended with an error; each of them is named again on standard error at the end, after
// the table. BenchMain is a whole main: exit status 0 when every selected run completed, 1 when
// one or more ended with an error, 2 on an argument the library does not know.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vokrin_bench {

// Hands every report to the reporter the command line chose and keeps the runs that failed.
class FailureCountingReporter final : public benchmark::BenchmarkReporter {
public:
    explicit FailureCountingReporter(std::unique_ptr<benchmark::BenchmarkReporter> display)
        : display_(std::move(display)) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failures_.push_back(run.benchmark_name() + ": " + run.error_message);
            }
        }
        display_->ReportRuns(runs);
    }
    void Finalize() override { display_->Finalize(); }

    const std::vector<std::string>& failures() const { return failures_; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::vector<std::string> failures_;
};

inline int RunSelectedBenchmarks(const char* program) {
    FailureCountingReporter reporter(
        std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter()));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    for (const std::string& failure : reporter.failures()) {
        std::fprintf(stderr, "%s: FAILED %s\n", program, failure.c_str());
    }
    return static_cast<int>(reporter.failures().size());
}

inline int BenchMain(int argc, char** argv) {
    const std::string program =
        argc > 0 ? std::filesystem::path(argv[0]).filename().string() : std::string("bench");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    const int failed = RunSelectedBenchmarks(program.c_str());
    benchmark::Shutdown();
    return failed == 0 ? 0 : 1;
}

}  // namespace vokrin_bench
