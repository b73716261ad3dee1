#pragma once

// The `vokrin-plant` command: inspects and drives the built-in plant bus from a shell.
//
//   vokrin-plant set NAME VALUE        set a variable (created when missing)
//   vokrin-plant get NAME              print a variable's value
//   vokrin-plant show                  one line per variable: IDENT NAME VALUE
//   vokrin-plant watch [--count N] [--timeout SECONDS]
//                                      one line per write as it happens: SEQ T_US PID NAME VALUE
//   vokrin-plant key down|up CODE...   hold or release keys of the simulated keyboard
//   vokrin-plant simulate DIR [--timeout SECONDS] [--manual SECONDS --automatic SECONDS]
//                             [--modbus PORT]
//                                      run a model of the plant configured in DIR until
//                                      interrupted (SIGINT, SIGTERM, SIGHUP) or the timeout;
//                                      in manual operation throughout, or with the two cycle
//                                      options automatic operation first, then manual, in turn
//                                      (each period rounded to whole 100 ms plant steps);
//                                      with --modbus PORT also served as a Modbus TCP
//                                      controller on 127.0.0.1:PORT (modbus_server.h)
//   vokrin-plant serve [--timeout SECONDS] [--modbus PORT]
//                                      hold the bus open until interrupted or the timeout; with
//                                      --modbus also serve it as a Modbus TCP controller, every
//                                      variable at the link's default address
//                                      (`simulate` and `serve` end with "stopped on REQUEST"
//                                      when a request such as SIGTERM or CTRL_BREAK ends them)
//   vokrin-plant reset                 remove the segment
//   vokrin-plant --library PATH get NAME | set NAME VALUE | poll NAME... [--count N] [--period MS]
//                                      the same through a plant library (library_tool.h)
//
// Where the bus vanishes with the last process that holds it (Windows, see
// PlantBus::OutlivesItsHolders), `set` and `key` that found no bus fail with status 1 and
// say so, since what they wrote is gone as they end; `serve` (or the panel, `watch`,
// `simulate`) keeps it. There `reset` fails while any process holds the bus.
//
// The bus is the one named by VOKRIN_PLANT_BUS, or "vokrin-plant". Exit status: 0 success,
// 2 usage error (unknown command, malformed or out-of-range argument), 1 any other error (the
// bus cannot be attached or was refused, an unknown variable, a full table, a bus found removed,
// truncated or damaged). Errors are one line on standard error; nothing is written to the bus
// unless every argument was valid. `watch` and `simulate` check the bus as they go and stop
// with status 1 when it is spoiled under them; `get`, `set` and `show` check it once done.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class PlantBus;
struct SequenceHistory;
}  // namespace platform

namespace vokrin_plant {

class ModbusServer;

class PlantTool {
public:
    PlantTool(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    // Runs the command given by `args` (without the program name); returns the exit status.
    int Run(const std::vector<std::string>& args);

private:
    int Set(const std::vector<std::string>& args);
    int Get(const std::vector<std::string>& args);
    int Show(const std::vector<std::string>& args);
    int Watch(const std::vector<std::string>& args);
    int Key(const std::vector<std::string>& args);
    int Reset(const std::vector<std::string>& args);
    int Simulate(const std::vector<std::string>& args);
    int Serve(const std::vector<std::string>& args);
    // 0 when what this program wrote to `bus` outlasts it; else says that `what` is lost and
    // returns 1 (a bus this program created, where a bus ends with its last holder).
    int Kept(const platform::PlantBus& bus, const std::string& what);
    // The loop of `simulate` and `serve`: every `period`, checks the bus and runs `step`, until
    // a termination request (platform/os/termination.h) or `timeout` seconds (none: no end).
    // Returns 1 after printing the problem when the bus is spoiled, before or at the end;
    // otherwise 0, after "stopped on REQUEST" when a request ended it.
    int RunUntilStopped(const platform::PlantBus& bus, std::optional<double> timeout,
                        std::chrono::milliseconds period, const std::function<void()>& step);
    // Prints what the Modbus server's watchdog saw since the last call (ModbusServer::Watch).
    void ReportWatch(ModbusServer& server);

    int UsageError(const std::string& message);
    int Failure(const std::string& message);
    // 0 while the bus is sound (PlantBus::Problem), else prints the problem and returns 1.
    int Sound(const platform::PlantBus& bus, platform::SequenceHistory* history = nullptr);
    // Prints the bus's problem, or when it finds none `what` as damage; returns 1.
    int Damaged(const platform::PlantBus& bus, platform::SequenceHistory* history,
                const std::string& what);

    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace vokrin_plant
