// The vokrin-plant tool's `watch` running while other processes and threads write: every write
// reported once, in order, with its writer, and the writes a lagging watcher missed accounted
// for.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plant_tool_fixture.h"
#include "platform/os/process.h"
#include "platform/plant/plant_bus.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;
using platform::BusStatus;
using platform::PlantBus;

TEST(PlantToolConcurrency, WatchSeesEveryWriteOfConcurrentWriters) {
    constexpr int kWriters = 4;
    constexpr int kWritesEach = 250;  // values 1..250 fit a one-byte variable
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    std::vector<std::int32_t> idents;
    for (int w = 0; w < kWriters; ++w) {
        idents.push_back(bus->FindOrCreate("M_Writer" + std::to_string(w)));
        ASSERT_NE(idents.back(), 0);
    }

    constexpr std::size_t kWrites = kWriters * kWritesEach;
    // Where its start shows only in the writes it prints, its count would have to take those in,
    // known only then: that watcher runs without one and is ended once it has printed every
    // write.
    const bool counted = CanInspectProcesses();
    ChildProcess watcher(counted ? ToolArgv({"watch", "--count", std::to_string(kWrites)})
                                 : ToolArgv({"watch"}));
    const auto started = WaitUntilStarted(watcher, "watch", *bus);
    ASSERT_TRUE(started.has_value()) << "the watcher never started";
    const std::uint64_t first = bus->NextSequence();

    StartingGate start(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            start.ArriveAndWait();
            for (int v = 1; v <= kWritesEach; ++v) {
                EXPECT_EQ(bus->Write(idents[static_cast<std::size_t>(w)], v), BusStatus::Ok);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }

    ProcessResult result;
    if (counted) {
        result = watcher.Wait(60s);
        ASSERT_FALSE(result.timedOut) << "the watcher missed writes; it printed:\n"
                                      << result.out.substr(0, 2000);
        EXPECT_EQ(result.exitCode, 0);
    } else {
        const bool printedAll = WaitUntil(
            [&] {
                const std::string out = watcher.OutputSoFar().substr(started->size());
                return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >=
                       kWrites;
            },
            60s);
        result = watcher.Wait(0ms);  // ended as a crash would end it
        ASSERT_TRUE(printedAll) << "the watcher missed writes; it printed:\n"
                                << result.out.substr(0, 2000);
    }
    EXPECT_EQ(result.err, "");
    const auto lines = LinesAfter(result.out, *started);
    ASSERT_EQ(lines.size(), kWrites);

    std::map<std::string, std::int32_t> lastValue;
    std::map<std::string, std::int64_t> lastTime;
    for (int w = 0; w < kWriters; ++w) {
        lastValue["M_Writer" + std::to_string(w)] = 0;
        lastTime["M_Writer" + std::to_string(w)] = 0;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto line = ParseWatchLine(lines[i]);
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(line->missed, 0u);
        EXPECT_EQ(line->sequence, first + i);
        EXPECT_EQ(line->processId, platform::CurrentProcessId());
        ASSERT_EQ(lastValue.count(line->name), 1u);
        EXPECT_EQ(line->value, lastValue[line->name] + 1) << "out of order for " << line->name;
        EXPECT_GE(line->timeUs, lastTime[line->name]);
        lastValue[line->name] = line->value;
        lastTime[line->name] = line->timeUs;
    }
    for (const auto& [name, value] : lastValue) {
        EXPECT_EQ(value, kWritesEach) << name;
    }
}

TEST(PlantToolConcurrency, LaggingWatcherAccountsForEveryWriteItMissed) {
    constexpr std::uint64_t kWrites = 2 * PlantBus::kRingSize + 123;  // the last one is M_Done
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const std::int32_t load = bus->FindOrCreate("M_Load");
    const std::int32_t done = bus->FindOrCreate("M_Done");

    ChildProcess watcher(ToolArgv({"watch"}));
    const auto started = WaitUntilStarted(watcher, "watch", *bus);
    ASSERT_TRUE(started.has_value()) << "the watcher never started";
    ASSERT_NO_FATAL_FAILURE(SuspendProcess(watcher.pid()));

    const std::uint64_t first = bus->NextSequence();
    for (std::uint64_t i = 0; i + 1 < kWrites; ++i) {
        ASSERT_EQ(bus->Write(load, static_cast<std::int32_t>(i % 256)), BusStatus::Ok);
    }
    ASSERT_EQ(bus->Write(done, 1), BusStatus::Ok);
    ASSERT_NO_FATAL_FAILURE(ResumeProcess(watcher.pid()));

    const bool sawDone = WaitUntil(
        [&] { return watcher.OutputSoFar().find(" M_Done 1\n") != std::string::npos; }, 60s);
    const ProcessResult result = watcher.Stop(60s);
    ASSERT_TRUE(sawDone) << "the watcher never reached the last write; it printed:\n"
                         << result.out.substr(0, 2000);
    EXPECT_EQ(result.err, "");

    // Every write is either printed or inside a gap, in sequence order, with nothing twice.
    std::uint64_t expected = first;
    std::uint64_t missed = 0;
    std::uint64_t printed = 0;
    for (const auto& text : LinesAfter(result.out, *started)) {
        const auto line = ParseWatchLine(text);
        ASSERT_TRUE(line.has_value()) << text;
        if (line->missed != 0) {
            missed += line->missed;
            expected += line->missed;
            continue;
        }
        ASSERT_EQ(line->sequence, expected) << text;
        const std::uint64_t index = line->sequence - first;
        if (index + 1 < kWrites) {
            EXPECT_EQ(line->name, "M_Load") << text;
            EXPECT_EQ(line->value, static_cast<std::int32_t>(index % 256)) << text;
        } else {
            EXPECT_EQ(line->name, "M_Done") << text;
        }
        ++expected;
        ++printed;
    }
    EXPECT_EQ(expected, first + kWrites);
    EXPECT_EQ(missed + printed, kWrites);
    EXPECT_GT(missed, 0u);
    // A watcher cannot print more than the ring kept for it.
    EXPECT_LE(printed, std::uint64_t{PlantBus::kRingSize});
}

// Two runs of the tool at once, as on a station: what `set` writes while `watch` runs, the
// watcher reports, with the setter's process identifier. A write made before the watcher started
// goes unseen, so `set` runs again, with the next value, until the watcher has reported one and
// ended at its count.
TEST(PlantToolConcurrency, WatchInOneProcessReportsASetInAnother) {
    ScopedBus scoped;
    BusHolder holder(scoped.name());  // the values outlast their setters (Windows)
    ChildProcess watcher(ToolArgv({"watch", "--count", "1"}));
    std::map<std::int32_t, pid_t> setters;  // value -> the process that wrote it
    std::int32_t value = 0;
    const bool reported = WaitUntil(
        [&] {
            if (!watcher.Running()) {
                return true;
            }
            ++value;
            ChildProcess setter(ToolArgv({"set", "AI_Probe", std::to_string(value)}));
            const ProcessResult set = setter.Wait(60s);
            EXPECT_EQ(set.exitCode, 0) << set.err;
            setters[value] = setter.pid();
            return false;
        },
        60s);
    const ProcessResult result = watcher.Wait(60s);
    ASSERT_TRUE(reported) << "the watcher reported none of " << value << " writes";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const auto line = ParseWatchLine(lines.front());
    ASSERT_TRUE(line.has_value()) << lines.front();
    EXPECT_EQ(line->name, "AI_Probe");
    ASSERT_EQ(setters.count(line->value), 1u) << lines.front();
    EXPECT_EQ(line->processId, static_cast<std::int32_t>(setters[line->value]));
}

}  // namespace
}  // namespace vokrin_test
