/*
 * Chooses the handler for a command line and settles the exit status. Run answers help and version
 * itself, gives --library to the plant library tool and finds the other words in a table, whose
 * handlers receive the arguments after the command. RunPlantTool wraps it and flushes last, so
 * that a write error surfacing only then still changes the status.
 */
#include "vokrin_plant/plant_tool.h"

#include "vokrin_plant/bus_commands.h"
#include "vokrin_plant/library_tool.h"
#include "vokrin_plant/serve_command.h"
#include "vokrin_plant/simulate_command.h"
#include "vokrin_plant/tool_output.h"
#include "vokrin_plant/watch_command.h"
#include "vokrin_version.h"

namespace vokrin_plant {

// The extern declaration in the header gives this constant external linkage; const alone would
// make it local to this file.
const char* const kUsage =
    "usage: vokrin-plant set NAME VALUE | get NAME | show | "
    "watch [--count N] [--timeout SECONDS] | key down|up CODE... | "
    "simulate DIR [--timeout SECONDS] [--manual SECONDS --automatic SECONDS] [--modbus PORT] | "
    "serve [--timeout SECONDS] [--modbus PORT] | reset | "
    "--library PATH get NAME | set NAME VALUE | poll NAME... [--count N] [--period MS] | "
    "--version | --help";

namespace {

// The commands on the built-in bus, by the word that names them.
struct Command {
    const char* name;
    int (*run)(const ToolOutput& tool, const std::vector<std::string>& args);
};
// A new command needs a row here and its syntax in kUsage, which is separate text.
constexpr Command kCommands[] = {
    {"set", SetCommand},           {"get", GetCommand},     {"show", ShowCommand},
    {"watch", WatchCommand},       {"key", KeyCommand},     {"reset", ResetCommand},
    {"simulate", SimulateCommand}, {"serve", ServeCommand},
};

int Run(const ToolOutput& tool, const std::vector<std::string>& args) {
    if (args.empty()) {
        // Must come before front(), which is undefined on an empty vector.
        return tool.UsageError(std::string("no command; ") + kUsage);
    }
    const std::string& command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "help" || command == "--help" || command == "-h") {
        std::fprintf(tool.out(), "%s\n", kUsage);
        return 0;
    }
    // With further words this falls through to the unknown-command error, whereas help ignores
    // them.
    if (command == "--version" && rest.empty()) {
        std::fprintf(tool.out(), "vokrin-plant %s\n", VOKRIN_VERSION);
        return 0;
    }
    if (command == "--library") {
        if (rest.empty()) {
            return tool.UsageError("--library takes the path of a plant library");
        }
        return LibraryTool(tool.out(), tool.err())
            .Run(rest.front(), {rest.begin() + 1, rest.end()});
    }
    for (const Command& c : kCommands) {
        if (command == c.name) {
            return c.run(tool, rest);
        }
    }
    return tool.UsageError("unknown command '" + command + "'; " + kUsage);
}

}  // namespace

int RunPlantTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    int status = Run(ToolOutput(out, err), args);
    // ferror also catches a write that failed earlier, even when this flush succeeds.
    if (std::fflush(out) != 0 || std::ferror(out) != 0) {
        (void)std::fprintf(err, "vokrin-plant: cannot write the output\n");
        // Only a success is turned into 1; a usage error stays 2.
        status = status == 0 ? 1 : status;
    }
    return status;
}

}  // namespace vokrin_plant
