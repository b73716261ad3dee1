#include "plant_tool_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "platform/plant/plant_bus.h"
#include "vokrin_plant/plant_tool.h"

namespace vokrin_test {

using namespace std::chrono_literals;

ProcessResult RunInProcess(const std::vector<std::string>& args, const std::string& outPath) {
    const TempDir dir;
    const std::string outFile = outPath.empty() ? dir / "out" : outPath;
    ProcessResult result;
    std::FILE* out = std::fopen(outFile.c_str(), "wb");
    std::FILE* err = std::fopen((dir / "err").c_str(), "wb");
    if (out != nullptr && err != nullptr) {
        result.exitCode = vokrin_plant::RunPlantTool(args, out, err);
    } else {
        ADD_FAILURE() << "cannot catch the tool's output in " << dir.path();
    }
    for (std::FILE* file : {out, err}) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    result.out = outPath.empty() ? ReadFile(outFile) : "";
    result.err = ReadFile(dir / "err");
    return result;
}

std::string Shown(const std::vector<std::string>& args) {
    std::string text = "vokrin-plant";
    for (const auto& a : args) {
        text += " '" + a + "'";
    }
    return text;
}

void ExpectOneErrorLine(const ProcessResult& result) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(!result.err.empty() && result.err.back() == '\n') << result.err;
    EXPECT_EQ(result.err.rfind("vokrin-plant: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
}

std::optional<WatchLine> ParseWatchLine(const std::string& text) {
    std::istringstream in(text);
    WatchLine line;
    if (text.rfind("# ", 0) == 0) {
        std::string hash, missed, writes;
        in >> hash >> missed >> line.missed >> writes;
        if (!in || missed != "missed" || writes != "writes" || line.missed == 0) {
            return std::nullopt;
        }
    } else {
        in >> line.sequence >> line.timeUs >> line.processId >> line.name >> line.value;
        if (!in) {
            return std::nullopt;
        }
    }
    in >> std::ws;
    if (!in.eof()) {
        return std::nullopt;
    }
    return line;
}

namespace {

// The variable the test writes to see that a watcher runs where processes cannot be looked into.
constexpr const char* kMarker = "M_Marker";

}  // namespace

std::optional<std::string> WaitUntilStarted(const ChildProcess& tool, const std::string& command,
                                            platform::PlantBus& bus) {
    if (CanInspectProcesses()) {
        // It has the bus mapped and its main thread sleeps between polls. It takes its starting
        // sequence number before its first sleep.
        if (!WaitUntil([&] { return SleepsWithSegmentMapped(tool.pid(), bus.name()); }, 60s)) {
            return std::nullopt;
        }
        return "";
    }
    // A model's first step follows its first check of the bus and puts the plant into manual
    // operation.
    if (command == "simulate") {
        const bool stepped = WaitUntil(
            [&] {
                std::int32_t operation = 0;
                return bus.Read(bus.Find("G_Operation"), &operation) == platform::BusStatus::Ok &&
                       operation == 2;
            },
            60s);
        return stepped ? std::optional<std::string>("") : std::nullopt;
    }
    // A watcher shows that it runs by printing a write of the test's own. One made before its
    // start is never printed, so another follows on every poll until one is; then the wait goes
    // on until it has printed the last, so that no write of the test's is left pending.
    const std::int32_t marker = bus.FindOrCreate(kMarker);
    std::uint64_t last = 0;
    std::string printed;
    const bool started = WaitUntil(
        [&] {
            const std::string out = tool.OutputSoFar();
            printed = out.substr(0, out.rfind('\n') + 1);  // whole lines only
            const auto lines = SplitLines(printed);
            if (lines.empty()) {
                EXPECT_EQ(bus.Write(marker, 1), platform::BusStatus::Ok);
                last = bus.NextSequence() - 1;
                return false;
            }
            const auto line = ParseWatchLine(lines.back());
            return line.has_value() && line->sequence == last;
        },
        60s);
    if (!started) {
        return std::nullopt;
    }
    for (const auto& text : SplitLines(printed)) {
        const auto line = ParseWatchLine(text);
        EXPECT_TRUE(line.has_value() && line->name == kMarker) << text;
    }
    return printed;
}

std::vector<std::string> LinesAfter(const std::string& out, const std::string& started) {
    EXPECT_EQ(out.compare(0, started.size(), started), 0) << out.substr(0, 2000);
    return SplitLines(out.substr(std::min(started.size(), out.size())));
}

}  // namespace vokrin_test
