#pragma once

// `vokrin-plant simulate DIR [--timeout SECONDS] [--manual SECONDS --automatic SECONDS]
// [--modbus PORT]`: runs the model of the plant configured in DIR (plant_simulator.h) on the
// built-in bus until a termination request or the timeout; with the two cycle options in
// automatic operation first, then manual, in turn; with --modbus also served as a Modbus TCP
// controller (modbus_server.h) at the addresses of DIR/modbus.ini.

#include <string>
#include <vector>

namespace vokrin_plant {

class ToolOutput;

int SimulateCommand(const ToolOutput& tool, const std::vector<std::string>& args);

}  // namespace vokrin_plant
