#pragma once

// The commands of `vokrin-plant` that work through a plant library instead of the built-in bus,
// for commissioning a plant link from a shell:
//
//   vokrin-plant --library PATH get NAME
//   vokrin-plant --library PATH set NAME VALUE
//   vokrin-plant --library PATH poll NAME... [--count N] [--period MS]
//
// The library is loaded and opened as the panel loads and opens it (platform/plant_library.h):
// any library that exports the seven functions, the Modbus link or a station's. Names of plant
// signals ("DI_", "DO_", "AI_") resolve through IORShGetIdentVarName, others through
// MemShGetIdentVarName; a write always goes through MemShWriteVar. Values are as wide as the
// panel's buffers: "AI_" names -32768..32767, others 0..255.
//
// With a library that reports whether its values are live (kLinkStateFunction), `get` and `set`
// first wait up to kLiveWait for the link, and `get` prints only a live value. `poll` prints a
// line "NAME VALUE" for each variable at the start and at each change, "NAME not live" when its
// value stops being live, every `--period` ms (100; 10 to 60000), until N lines are printed or a
// termination request (SIGINT, SIGTERM, SIGHUP) ends it.
//
// Exit status as for every command: 0 success, 2 usage error, 1 any other error (the library
// cannot be loaded or lacks a function, a name it does not know, a value not live, a write it
// refused with its result code).

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vokrin_plant {

class LibraryTool {
public:
    // How long `get` and `set` wait for a library's values to become live.
    static constexpr std::chrono::seconds kLiveWait{5};

    LibraryTool(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    // Runs `args`, the command after "--library PATH"; returns the exit status.
    int Run(const std::string& path, const std::vector<std::string>& args);

private:
    int Get(const std::vector<std::string>& args);
    int Set(const std::vector<std::string>& args);
    int Poll(const std::vector<std::string>& args);
    // Opens the selected library, and takes termination requests from then on.
    void Open();
    // Waits up to kLiveWait for the library's values to be live; false after printing why.
    bool AwaitLive();
    int UsageError(const std::string& message);
    int Failure(const std::string& message);

    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace vokrin_plant
