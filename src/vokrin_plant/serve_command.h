#pragma once

// `vokrin-plant serve [--timeout SECONDS] [--modbus PORT]`: holds the built-in bus open until a
// termination request or the timeout, so that what the other runs of the tool write outlasts
// them where a bus ends with its last holder; with --modbus also serves it as a Modbus TCP
// controller (modbus_server.h), every variable at the link's default address.

#include <string>
#include <vector>

namespace vokrin_plant {

class ToolOutput;

int ServeCommand(const ToolOutput& tool, const std::vector<std::string>& args);

}  // namespace vokrin_plant
