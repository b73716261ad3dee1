// The bench programs' main: a benchmark that cannot run fails the program (so `make bench`
// stops), after every other benchmark has run and been reported as the command line asked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* inOut;  // in standard output
    bool failureNamed;  // "bench-main-probe: FAILED BM_CannotRun: planted fault" on standard error
};

TEST(BenchMain, ExitStatusSaysWhetherEveryRunCompleted) {
    const std::string failure = "bench-main-probe: FAILED BM_CannotRun: planted fault\n";
    const Case cases[] = {
        {"all", {}, 1, "BM_Completes", true},
        {"json", {"--benchmark_format=json"}, 1, "\"error_occurred\": true", true},
        {"the completing one", {"--benchmark_filter=BM_Completes"}, 0, "BM_Completes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{BENCH_MAIN_PROBE};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const vokrin_test::ProcessResult result = vokrin_test::RunProcess(argv);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.out.find(c.inOut), std::string::npos) << result.out;
        EXPECT_EQ(result.err.find(failure) != std::string::npos, c.failureNamed) << result.err;
    }
}

}  // namespace
