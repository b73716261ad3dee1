#include "vokrin_plant/serve_command.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/os/termination.h"
#include "platform/plant/plant_bus.h"
#include "modbus_rules/modbus_settings.h"
#include "vokrin_plant/modbus_server.h"
#include "vokrin_plant/option_parser.h"
#include "vokrin_plant/tool_output.h"
#include "vokrin_plant/until_stopped.h"

namespace vokrin_plant {

int ServeCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    std::optional<double> timeout;
    std::optional<int> modbusPort;
    std::string error;
    if (!OptionParser("usage: vokrin-plant serve [--timeout SECONDS] [--modbus PORT]")
             .Seconds("--timeout", false, &timeout)
             .Port("--modbus", &modbusPort)
             .Parse(args, &error)) {
        return tool.UsageError(error);
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    // Every variable at the link's default address: there is no plant directory to map it.
    std::unique_ptr<ModbusServer> server;
    if (modbusPort) {
        server = ModbusServer::Start(*modbusPort, modbus_rules::ModbusSettings(), *bus, &error);
        if (!server) {
            return tool.Failure(error);
        }
    }
    // As `simulate`: the request is caught before the line that says the bus is held.
    platform::CatchTerminationRequests();
    std::fprintf(tool.out(), "holding the plant bus %s open\n", bus->name().c_str());
    if (server) {
        AnnounceModbus(tool, *modbusPort);
    }
    std::fflush(tool.out());
    return RunUntilStopped(tool, *bus, timeout, std::chrono::milliseconds(100), [] {});
}

}  // namespace vokrin_plant
