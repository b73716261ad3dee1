/*
 * Runs a caller's step at a fixed pause while watching the bus, the clock and termination
 * requests, and puts the outcome into an exit status.
 */
#include "vokrin_plant/until_stopped.h"

#include <cstdio>
#include <string>
#include <thread>

#include "platform/os/termination.h"
#include "platform/plant/plant_bus.h"
#include "vokrin_plant/tool_output.h"

namespace vokrin_plant {

int RunUntilStopped(const ToolOutput& tool, const platform::PlantBus& bus,
                    std::optional<double> timeout, std::chrono::milliseconds period,
                    const std::function<void()>& step) {
    using Clock = std::chrono::steady_clock;
    // Without a timeout the deadline is the largest time point, which the clock never reaches.
    const auto deadline = timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(*timeout))
                                  : Clock::time_point::max();
    platform::SequenceHistory history;
    while (platform::TerminationRequested().empty() && Clock::now() < deadline) {
        // Checked ahead of the step, so a bus found spoiled ends the run before `step` works on it
        // again.
        if (tool.Sound(bus, &history) != 0) {
            return 1;
        }
        step();
        // A request or the deadline is noticed only once this sleep is over.
        std::this_thread::sleep_for(period);
    }
    // Covers the last step and sleep; with a timeout of 0 it is the only check.
    if (tool.Sound(bus, &history) != 0) {
        return 1;
    }
    const std::string request = platform::TerminationRequested();
    if (!request.empty()) {
        std::fprintf(tool.out(), "stopped on %s\n", request.c_str());
    }
    return 0;
}

void AnnounceModbus(const ToolOutput& tool, int port) {
    std::fprintf(tool.out(), "serving it as a Modbus TCP controller on 127.0.0.1:%d\n", port);
}

}  // namespace vokrin_plant
