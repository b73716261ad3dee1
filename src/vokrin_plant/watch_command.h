#pragma once

// `vokrin-plant watch [--count N] [--timeout SECONDS]`: one line per write to the built-in bus
// as it happens, "SEQ T_US PID NAME VALUE", and "# missed N writes" for writes the ring no
// longer held when the watcher came to them. Ends after N lines, at the timeout, or with status 1
// and the bus's problem on the error stream when the bus is spoiled under it.

#include <string>
#include <vector>

namespace vokrin_plant {

class ToolOutput;

int WatchCommand(const ToolOutput& tool, const std::vector<std::string>& args);

}  // namespace vokrin_plant
