#pragma once

// The commands of `vokrin-plant` that do their work on the built-in bus at once and end:
// `set`, `get`, `show`, `key` and `reset` (plant_tool.h says what each does). Each checks every
// argument before it attaches to the bus, and returns the tool's exit status.

#include <string>
#include <vector>

namespace vokrin_plant {

class ToolOutput;

int SetCommand(const ToolOutput& tool, const std::vector<std::string>& args);
int GetCommand(const ToolOutput& tool, const std::vector<std::string>& args);
int ShowCommand(const ToolOutput& tool, const std::vector<std::string>& args);
int KeyCommand(const ToolOutput& tool, const std::vector<std::string>& args);
int ResetCommand(const ToolOutput& tool, const std::vector<std::string>& args);

}  // namespace vokrin_plant
