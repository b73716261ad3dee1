// A bench program for bench_main_test: BM_CannotRun ends with an error, as a benchmark that
// cannot start its panel does, and BM_Completes, registered after it, completes.

#include <benchmark/benchmark.h>

#include "bench_main.h"

namespace {

void BM_CannotRun(benchmark::State& state) {
    state.SkipWithError("planted fault");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_CannotRun);

void BM_Completes(benchmark::State& state) {
    int sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sum += 1);
    }
}
BENCHMARK(BM_Completes)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return vokrin_bench::BenchMain(argc, argv);
}
