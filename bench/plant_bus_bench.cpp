// Benchmarks of the plant bus, directly and through the seven-function API, on a bus of its own
// holding 4,000 variables named as on a plant. What the panel needs from them:
//  - a read or a write by identifier: 50 ns or less;
//  - resolving an existing name to its identifier: 2 us or less;
//  - checking the segment for damage (PlantLinkProblem, once a second; `watch` and `simulate`
//    every 10 to 100 ms): some ten microseconds, for four system calls.
// The WriteStep benchmarks time the pieces a write is made of, to show where a write's time
// goes.
//
// The bus is the segment "vokrin-bench-<pid>" (set in VOKRIN_PLANT_BUS, so LibShOpen attaches
// it as well) and is removed when the benchmarks end.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_main.h"
#include "platform/os/clock.h"
#include "platform/os/process.h"
#include "platform/plant/plant_bus.h"
#include "platform/plant/plant_library.h"

namespace {

using platform::BusStatus;
using platform::PlantBus;

// 999 binary inputs, 999 binary outputs, 100 analog inputs, the rest memory variables.
constexpr int kVariableCount = 4000;

struct BenchBus {
    std::unique_ptr<PlantBus> bus;
    std::vector<std::string> names;
    std::vector<std::int32_t> identifiers;  // identifiers[i] is that of names[i]
};

BenchBus& Bench() {
    static BenchBus bench;
    return bench;
}

std::string Numbered(const char* prefix, int number, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%0*d", prefix, digits, number);
    return text;
}

std::vector<std::string> PlantNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 999; ++i) {
        names.push_back(Numbered("DI_", i, 3));
    }
    for (int i = 1; i <= 999; ++i) {
        names.push_back(Numbered("DO_", i, 3));
    }
    for (int i = 0; i <= 99; ++i) {
        names.push_back(Numbered("AI_", i, 2));
    }
    for (int i = 1; names.size() < kVariableCount; ++i) {
        names.push_back(Numbered("M_", i, 4));
    }
    return names;
}

// Successive iterations visit every variable in turn, as a panel polling its whole picture does.
class Cursor {
public:
    explicit Cursor(std::size_t size) : size_(size) {}
    std::size_t Next() {
        const std::size_t current = index_;
        index_ = (index_ + 1 == size_) ? 0 : index_ + 1;
        return current;
    }

private:
    std::size_t size_;
    std::size_t index_ = 0;
};

void BM_BusRead(benchmark::State& state) {
    const BenchBus& bench = Bench();
    Cursor cursor(bench.identifiers.size());
    std::int32_t value = 0;
    for (auto _ : state) {
        const BusStatus status = bench.bus->Read(bench.identifiers[cursor.Next()], &value);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BusRead);

void BM_BusWrite(benchmark::State& state) {
    const BenchBus& bench = Bench();
    Cursor cursor(bench.identifiers.size());
    std::int32_t value = 0;
    for (auto _ : state) {
        const BusStatus status = bench.bus->Write(bench.identifiers[cursor.Next()], value);
        benchmark::DoNotOptimize(status);
        value = (value + 1) & 0x7f;  // fits every width
    }
}
BENCHMARK(BM_BusWrite);

void BM_ApiRead(benchmark::State& state) {
    const BenchBus& bench = Bench();
    Cursor cursor(bench.identifiers.size());
    std::int16_t buffer = 0;  // wide enough for an analog input
    for (auto _ : state) {
        const std::int32_t result =
            platform::MemShReadVar(bench.identifiers[cursor.Next()], &buffer);
        if (result != 0) {
            state.SkipWithError("MemShReadVar failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(BM_ApiRead);

void BM_ApiWrite(benchmark::State& state) {
    const BenchBus& bench = Bench();
    Cursor cursor(bench.identifiers.size());
    std::int16_t buffer = 0;
    for (auto _ : state) {
        const std::int32_t result =
            platform::MemShWriteVar(bench.identifiers[cursor.Next()], &buffer);
        if (result != 0) {
            state.SkipWithError("MemShWriteVar failed");
            break;
        }
        benchmark::DoNotOptimize(result);
        buffer = static_cast<std::int16_t>((buffer + 1) & 0x7f);
    }
}
BENCHMARK(BM_ApiWrite);

void BM_BusFind(benchmark::State& state) {
    const BenchBus& bench = Bench();
    Cursor cursor(bench.names.size());
    for (auto _ : state) {
        const std::int32_t identifier = bench.bus->Find(bench.names[cursor.Next()]);
        benchmark::DoNotOptimize(identifier);
    }
}
BENCHMARK(BM_BusFind);

void BM_ApiResolve(benchmark::State& state) {
    const BenchBus& bench = Bench();
    Cursor cursor(bench.names.size());
    for (auto _ : state) {
        const std::int32_t identifier =
            platform::MemShGetIdentVarName(bench.names[cursor.Next()].c_str());
        benchmark::DoNotOptimize(identifier);
    }
}
BENCHMARK(BM_ApiResolve);

void BM_BusProblem(benchmark::State& state) {
    const BenchBus& bench = Bench();
    platform::SequenceHistory history;
    for (auto _ : state) {
        const std::string problem = bench.bus->Problem(&history);
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
}
BENCHMARK(BM_BusProblem);

void BM_ApiProblem(benchmark::State& state) {
    for (auto _ : state) {
        const std::string problem = platform::PlantLinkProblem();
        if (!problem.empty()) {
            state.SkipWithError(problem.c_str());
            break;
        }
    }
}
BENCHMARK(BM_ApiProblem);

// The pieces of PlantBus::Write, each alone and uncontended.

void BM_WriteStep_MonotonicClock(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::MonotonicMicroseconds());
    }
}
BENCHMARK(BM_WriteStep_MonotonicClock);

void BM_WriteStep_SequenceFetchAdd(benchmark::State& state) {
    std::atomic<std::uint64_t> sequence{1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sequence.fetch_add(1, std::memory_order_acq_rel));
    }
}
BENCHMARK(BM_WriteStep_SequenceFetchAdd);

void BM_WriteStep_ValueCas(benchmark::State& state) {
    std::atomic<std::uint64_t> word{0};
    std::uint64_t sequence = 1;
    for (auto _ : state) {
        const std::uint64_t next = (sequence++ << 16) | 0x2a;
        std::uint64_t current = word.load(std::memory_order_relaxed);
        while ((current >> 16) < (next >> 16) &&
               !word.compare_exchange_weak(current, next, std::memory_order_release,
                                           std::memory_order_relaxed)) {
        }
        benchmark::DoNotOptimize(current);
    }
}
BENCHMARK(BM_WriteStep_ValueCas);

bool SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    return ::_putenv_s(name, value.c_str()) == 0;
#else
    return ::setenv(name, value.c_str(), 1) == 0;
#endif
}

int Fail(const std::string& why) {
    std::fprintf(stderr, "vokrin_bench: %s\n", why.c_str());
    return 1;
}

}  // namespace

// The API reads and writes only identifiers that this process resolved through it (it keeps
// each one's width), as the panel does at start-up.
bool ResolvedThroughApi(const BenchBus& bench) {
    for (std::size_t i = 0; i < bench.names.size(); ++i) {
        if (platform::MemShGetIdentVarName(bench.names[i].c_str()) != bench.identifiers[i]) {
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }

    const std::string segment = "vokrin-bench-" + std::to_string(platform::CurrentProcessId());
    if (!SetEnvironment(PlantBus::kNameVariable, segment)) {
        return Fail("cannot set " + std::string(PlantBus::kNameVariable));
    }
    std::string error;
    bool existed = false;
    // A segment left by an earlier process of the same id would hold other variables.
    PlantBus::Remove(segment, &existed, &error);

    BenchBus& bench = Bench();
    bench.bus = PlantBus::Attach(segment, &error);
    if (!bench.bus) {
        return Fail(error);
    }
    bench.names = PlantNames();
    for (const std::string& name : bench.names) {
        BusStatus status = BusStatus::Ok;
        const std::int32_t identifier = bench.bus->FindOrCreate(name, &status);
        if (identifier == 0) {
            return Fail("cannot create " + name);
        }
        bench.identifiers.push_back(identifier);
    }

    int exitCode = 0;
    if (!platform::SelectPlantLibrary("", &error)) {
        exitCode = Fail(error);
    } else if (platform::LibShOpen() != 0) {
        exitCode = Fail("LibShOpen: " + platform::PlantLinkError());
    } else if (!ResolvedThroughApi(bench)) {
        exitCode = Fail("the API does not see the benchmark's bus " + segment);
    } else if (vokrin_bench::RunSelectedBenchmarks("vokrin_bench") != 0) {
        exitCode = 1;
    }
    benchmark::Shutdown();

    platform::LibShClose();
    bench.bus.reset();
    if (!PlantBus::Remove(segment, &existed, &error)) {
        return Fail("cannot remove " + segment + ": " + error);
    }
    return exitCode;
}
