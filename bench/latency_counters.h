#pragma once

// The counters every latency benchmark reports, in milliseconds: min_ms, p50_ms, p90_ms, max_ms,
// and over_bar, how many latencies exceeded `barMs`. Nothing when there is no latency.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

inline void ReportLatencies(benchmark::State& state, std::vector<double> latencies, double barMs) {
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
    };
    state.counters["min_ms"] = latencies.front();
    state.counters["p50_ms"] = at(0.5);
    state.counters["p90_ms"] = at(0.9);
    state.counters["max_ms"] = latencies.back();
    state.counters["over_bar"] = static_cast<double>(std::count_if(
        latencies.begin(), latencies.end(), [barMs](double ms) { return ms > barMs; }));
}
