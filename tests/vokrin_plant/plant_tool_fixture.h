#pragma once

// Shared by the tests of the vokrin-plant tool, run in the test's process or as the real program
// against a bus of each test's own (VOKRIN_PLANT_BUS, set by ScopedBus and inherited by the
// children): what its output and errors look like, and the start of a `watch` or `simulate` it
// runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace platform {
class PlantBus;
}

namespace vokrin_test {

// Runs the tool in this process (vokrin_plant::RunPlantTool), its output and errors caught in
// files: for what it prints and refuses where no other process takes part. Its output goes to
// `outPath` when one is given (and is then not read back), else to a file of its own. The
// commands that run until stopped take termination requests from then on: a test that runs one
// here is a process of its own (each case is, under CTest).
ProcessResult RunInProcess(const std::vector<std::string>& args, const std::string& outPath = "");

// The command line as a shell would show it: vokrin-plant 'ARG'...
std::string Shown(const std::vector<std::string>& args);

// An error is exactly one line on standard error, and nothing on standard output.
void ExpectOneErrorLine(const ProcessResult& result);

// One line of `watch` output: a write ("SEQ T_US PID NAME VALUE") or a gap ("# missed N writes").
struct WatchLine {
    std::uint64_t missed = 0;  // non-zero for a gap line
    std::uint64_t sequence = 0;
    std::int64_t timeUs = 0;
    std::int32_t processId = 0;
    std::string name;
    std::int32_t value = 0;
};
std::optional<WatchLine> ParseWatchLine(const std::string& text);

// Waits until `tool`, a `watch` or `simulate` the test started on `bus`, is past its start: a
// watcher has taken its starting sequence number, so every write made from then on is one it
// must report; a model has made its first check of the bus. Returns what a watcher printed
// meanwhile (where processes cannot be looked into, the test's own marker writes, M_Marker; else
// nothing), or nothing when the tool never got there.
std::optional<std::string> WaitUntilStarted(const ChildProcess& tool, const std::string& command,
                                            platform::PlantBus& bus);

// The lines of `out`, a watcher's output, after `started`, what it had printed when
// WaitUntilStarted returned.
std::vector<std::string> LinesAfter(const std::string& out, const std::string& started);

}  // namespace vokrin_test
