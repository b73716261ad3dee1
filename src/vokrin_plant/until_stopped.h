#pragma once

// The run that `simulate` and `serve` share: the bus held open, checked every step, until a
// termination request or the timeout ends it.

#include <chrono>
#include <functional>
#include <optional>

namespace platform {
class PlantBus;
}

namespace vokrin_plant {

class ToolOutput;

// Every `period`, checks the bus and runs `step`, until a termination request
// (platform/os/termination.h) or `timeout` seconds (none: no end). Returns 1 after printing the
// problem when the bus is spoiled, before or at the end; otherwise 0, after "stopped on REQUEST"
// when a request ended it.
int RunUntilStopped(const ToolOutput& tool, const platform::PlantBus& bus,
                    std::optional<double> timeout, std::chrono::milliseconds period,
                    const std::function<void()>& step);

// The line that says the bus is served as a Modbus TCP controller on `port`.
void AnnounceModbus(const ToolOutput& tool, int port);

}  // namespace vokrin_plant
