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
// 2 usage error (unknown command or option, malformed or out-of-range argument, an option given
// twice: option_parser.h), 1 any other error (the bus cannot be attached or was refused, an
// unknown variable, a full table, a bus found removed, truncated or damaged). Errors are one
// line on standard error; nothing is written to the bus (nor a plant library loaded) unless
// every argument was valid. `watch` and `simulate` check the bus as they go and stop
// with status 1 when it is spoiled under them; `get`, `set` and `show` check it once done.

#include <cstdio>
#include <string>
#include <vector>

namespace vokrin_plant {

// Runs the command given by `args` (without the program name), writing its output to `out` and
// its errors to `err`; returns the exit status. Output that never arrived (a full disk, a closed
// pipe) is a failure, said on `err`, not a success.
int RunPlantTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The usage line, as --help prints it.
extern const char* const kUsage;

}  // namespace vokrin_plant
