#include "vokrin_plant/serve_command.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "platform/os/termination.h"
#include "platform/plant/plant_bus.h"
#include "vokrin_modbus/modbus_settings.h"
#include "vokrin_plant/modbus_server.h"
#include "vokrin_plant/tool_arguments.h"
#include "vokrin_plant/tool_output.h"
#include "vokrin_plant/until_stopped.h"

namespace vokrin_plant {

int ServeCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    const std::string usage = "usage: vokrin-plant serve [--timeout SECONDS] [--modbus PORT]";
    std::optional<double> timeout;
    std::optional<int> modbusPort;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return tool.UsageError(usage);
        }
        if (args[i] == "--timeout" && !timeout) {
            timeout = ParseSeconds(args[i + 1]);
            if (!timeout || *timeout > 1e7) {
                return tool.UsageError(usage);
            }
        } else if (args[i] == "--modbus" && !modbusPort) {
            modbusPort = ParsePort(args[i + 1]);
            if (!modbusPort) {
                return tool.UsageError("--modbus takes a TCP port from 1 to 65535, not '" +
                                       args[i + 1] + "'");
            }
        } else {
            return tool.UsageError(usage);
        }
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    // Every variable at the link's default address: there is no plant directory to map it.
    std::unique_ptr<ModbusServer> server;
    if (modbusPort) {
        std::string error;
        server = ModbusServer::Start(*modbusPort, vokrin_modbus::ModbusSettings(), *bus, &error);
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
