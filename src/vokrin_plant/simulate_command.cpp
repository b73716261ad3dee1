#include "vokrin_plant/simulate_command.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "ini/ini_file.h"
#include "platform/os/termination.h"
#include "platform/plant/plant_bus.h"
#include "modbus_rules/modbus_settings.h"
#include "vokrin_plant/modbus_server.h"
#include "vokrin_plant/option_parser.h"
#include "vokrin_plant/plant_simulator.h"
#include "vokrin_plant/tool_output.h"
#include "vokrin_plant/until_stopped.h"

namespace vokrin_plant {
namespace {

constexpr const char* kSimulateUsage =
    "usage: vokrin-plant simulate DIR [--timeout SECONDS] [--manual SECONDS --automatic "
    "SECONDS] [--modbus PORT]";

struct SimulateOptions {
    std::string directory;
    std::optional<double> timeout;
    std::optional<double> manual;
    std::optional<double> automatic;
    std::optional<int> modbusPort;
};

// The options of `args`; nullopt after printing the usage error.
std::optional<SimulateOptions> ParseOptions(const ToolOutput& tool,
                                            const std::vector<std::string>& args) {
    const std::string usage = kSimulateUsage;
    // DIR first, then the options in any order; a directory named like an option is a slip.
    if (args.empty() || args[0].rfind("--", 0) == 0) {
        tool.UsageError(usage);
        return std::nullopt;
    }
    SimulateOptions options;
    options.directory = args[0];
    std::string error;
    if (!OptionParser(usage)
             .Seconds("--timeout", false, &options.timeout)
             .Seconds("--manual", true, &options.manual)
             .Seconds("--automatic", true, &options.automatic)
             .Port("--modbus", &options.modbusPort)
             .Parse({args.begin() + 1, args.end()}, &error)) {
        tool.UsageError(error);
        return std::nullopt;
    }
    if (options.manual.has_value() != options.automatic.has_value()) {
        tool.UsageError("--manual and --automatic go together; " + usage);
        return std::nullopt;
    }
    return options;
}

// The model of the plant in `directory` on `bus`; null after printing why there is none.
std::unique_ptr<PlantSimulator> LoadModel(const ToolOutput& tool, const std::string& directory,
                                          platform::PlantBus& bus) {
    // A plant file that is there but cannot be read would leave the model without its
    // components and say nothing: each one is named on standard error.
    vokrin_ini::SetReadProblemHandler(
        [err = tool.err()](const std::string& path, const std::string& reason) {
            std::fprintf(err, "vokrin-plant: warning: %s\n",
                         vokrin_ini::ReadProblemText(path, reason).c_str());
        });
    std::string error;
    auto simulator = PlantSimulator::Load(directory, bus, &error);
    if (!simulator) {
        tool.Failure(error);
    }
    return simulator;
}

// The controller's side of the Modbus link on `port`, at the addresses the panel's link reads
// from the plant's modbus.ini when there is one; null after printing why it cannot serve.
std::unique_ptr<ModbusServer> StartServer(const ToolOutput& tool, const std::string& directory,
                                          int port, platform::PlantBus& bus) {
    const std::string settingsPath = directory + "/" + modbus_rules::kSettingsFileName;
    // Only its Map counts here (no file: every name at its default address).
    const modbus_rules::ModbusSettings settings = modbus_rules::ReadSettings(settingsPath);
    for (const modbus_rules::SettingsFinding& f : settings.findings) {
        if (f.fault && f.section == "Map") {
            tool.Failure(modbus_rules::FindingText(settingsPath, f));
            return nullptr;
        }
    }
    std::string error;
    auto server = ModbusServer::Start(port, settings, bus, &error);
    if (!server) {
        tool.Failure(error);
    }
    return server;
}

}  // namespace

int SimulateCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    const std::optional<SimulateOptions> options = ParseOptions(tool, args);
    if (!options) {
        return 2;
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    const std::unique_ptr<PlantSimulator> simulator = LoadModel(tool, options->directory, *bus);
    if (!simulator) {
        return 1;
    }
    if (options->manual) {
        simulator->SetOperationCycle({PlantSimulator::StepsFor(*options->automatic),
                                      PlantSimulator::StepsFor(*options->manual)});
    }
    std::unique_ptr<ModbusServer> server;
    if (options->modbusPort) {
        server = StartServer(tool, options->directory, *options->modbusPort, *bus);
        if (!server) {
            return 1;
        }
    }
    // SIGINT, SIGTERM and SIGHUP end the model after its current step. Caught before the line
    // below says the model runs: whoever waits for that line may signal at once.
    platform::CatchTerminationRequests();
    std::fprintf(tool.out(), "simulating %s on the plant bus %s\n", simulator->Summary().c_str(),
                 bus->name().c_str());
    if (server) {
        AnnounceModbus(tool, *options->modbusPort);
    }
    std::fflush(tool.out());
    // A model that went on over a spoiled bus would answer nobody; it stops and says why.
    return RunUntilStopped(tool, *bus, options->timeout, PlantSimulator::kStepPeriod, [&] {
        if (server) {
            const std::string news = server->Watch();  // ModbusServer::Watch
            if (!news.empty()) {
                std::fputs(news.c_str(), tool.out());
                std::fflush(tool.out());
            }
        }
        simulator->Step();
    });
}

}  // namespace vokrin_plant
