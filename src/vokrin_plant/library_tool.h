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
// Every argument is checked (option_parser.h) before the library is loaded: a usage error loads
// nothing. Exit status as for every command: 0 success, 2 usage error, 1 any other error (the
// library cannot be loaded or lacks a function, a name it does not know, a value not live, a
// write it refused with its result code).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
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

    // A variable resolved through the library.
    struct Variable {
        std::string name;
        std::int32_t ident = 0;
        bool sixteenBit = false;

        // The value now, and whether it is live.
        std::int32_t Read(bool* live) const;
    };

private:
    // What `poll` last said of a variable: nothing yet, its value, or "not live".
    struct Said {
        bool any = false;
        bool live = false;
        std::int32_t value = 0;
    };

    // A command through the library, its arguments read and checked.
    struct Request {
        int (LibraryTool::*run)(const Request&) = nullptr;
        std::vector<std::string> names;        // get and set: one; poll: one or more
        std::int64_t value = 0;                // set: fits the variable's width
        std::optional<std::int64_t> count;     // poll: lines to print; none: no end
        std::optional<std::int64_t> periodMs;  // poll: none is kDefaultPeriodMs
    };

    // The request of `command` ("get", "set" or "poll") with `args`; nullopt after printing the
    // usage error.
    std::optional<Request> ReadRequest(const std::string& command,
                                       const std::vector<std::string>& args);
    // Reads the NAME VALUE of `set` into `*request`; the usage error's message, or "".
    static std::string ReadSetArguments(const std::vector<std::string>& args, Request* request);
    int Get(const Request& request);
    int Set(const Request& request);
    int Poll(const Request& request);
    // Waits up to kLiveWait for the link's first scan of `variables`, so that the first lines
    // of `poll` say what the plant holds.
    void AwaitFirstScan(const std::vector<Variable>& variables);
    // Prints a line for each variable at the start and at each change every `period`, until
    // `count` lines are printed (none: no end) or a termination request; returns 0.
    int PollUntilDone(const std::vector<Variable>& variables, std::optional<std::int64_t> count,
                      std::chrono::milliseconds period);
    // Prints "NAME VALUE" or "NAME not live" when that differs from `*last`; true if it did.
    bool PrintChange(const Variable& variable, Said* last);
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
