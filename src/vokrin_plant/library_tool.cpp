/*
 * Runs a single get, set or poll through a plant library chosen by path. Run turns the arguments
 * into a Request that carries both the data and a pointer to the handler, selects the library,
 * calls the handler and closes the library again. A handler opens the library first, then resolves
 * names to identifiers, and then waits a limited time for live values before it reads or writes.
 * The waits and the poll loop also watch for a termination request, so they return through Run and
 * its close.
 */
#include "vokrin_plant/library_tool.h"

#include <cinttypes>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

#include "plant_names/plant_names.h"
#include "platform/os/termination.h"
#include "platform/plant/plant_bus.h"
#include "platform/plant/plant_library.h"
#include "vokrin_plant/option_parser.h"
#include "vokrin_plant/tool_arguments.h"

namespace vokrin_plant {
namespace {

constexpr const char* kUsage =
    "usage: vokrin-plant --library PATH get NAME | set NAME VALUE | "
    "poll NAME... [--count N] [--period MS]";
constexpr const char* kPollUsage =
    "usage: vokrin-plant --library PATH poll NAME... [--count N] [--period MS]";
constexpr std::int64_t kDefaultPeriodMs = 100;
constexpr std::int64_t kLowestPeriodMs = 10;
constexpr std::int64_t kHighestPeriodMs = 60000;
// The pause between two looks at a link that is being waited for, and so roughly how late a
// deadline or a termination request is noticed.
constexpr auto kLiveStep = std::chrono::milliseconds(20);

// The prefix decides which pair of library functions serves a name: IORSh for signals, MemSh for
// the rest. Resolve and Variable::Read both ask here, so that an identifier is read through the
// family that gave it.
bool IsSignal(std::string_view name) {
    for (const char* prefix : {plant_names::BINARY_INPUT_PREFIX, plant_names::BINARY_OUTPUT_PREFIX,
                               plant_names::ANALOG_INPUT_PREFIX}) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Resolves `name` as its kind says; nullopt when the library gives no identifier (0 or below).
std::optional<LibraryTool::Variable> Resolve(const std::string& name) {
    // The width is settled together with the identifier because Read must later hand the library a
    // buffer of exactly that size.
    LibraryTool::Variable v{
        name,
        IsSignal(name) ? platform::IORShGetIdentVarName(name.c_str())
                       : platform::MemShGetIdentVarName(name.c_str()),
        platform::PlantBus::WidthForName(name) == platform::VariableWidth::Int16};
    return v.ident > 0 ? std::optional(v) : std::nullopt;
}

}  // namespace

// The library writes through an untyped pointer, so the local variable must be as wide as the
// value: two bytes for Int16 names, one for the others. The bits FFFF in a 16-bit variable come
// back as -1, while a byte of FF comes back as 255. The result counts only when `live` was set to
// true.
std::int32_t LibraryTool::Variable::Read(bool* live) const {
    if (sixteenBit) {
        std::int16_t v = 0;
        *live = platform::ReadIsLive(platform::IORShReadVar(ident, &v));
        return v;
    }
    std::uint8_t v = 0;
    const std::int32_t result =
        IsSignal(name) ? platform::IORShReadVar(ident, &v) : platform::MemShReadVar(ident, &v);
    *live = platform::ReadIsLive(result);
    return v;
}

// Returns the exit status along with printing, so callers can write it as one return. The 2 marks
// a wrong call; Failure's 1 marks a correct call that could not be carried out.
int LibraryTool::UsageError(const std::string& message) {
    std::fprintf(err_, "vokrin-plant: %s\n", message.c_str());
    return 2;
}

int LibraryTool::Failure(const std::string& message) {
    std::fprintf(err_, "vokrin-plant: %s\n", message.c_str());
    return 1;
}

int LibraryTool::Run(const std::string& path, const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError(std::string("no command; ") + kUsage);
    }
    const std::string& command = args.front();
    if (command != "get" && command != "set" && command != "poll") {
        return UsageError("'" + command + "' does not work through a library; " + kUsage);
    }
    if (path.empty()) {
        return UsageError("--library takes the path of a plant library");
    }
    // Every argument is checked before the library is loaded: a usage error loads nothing.
    const std::optional<Request> request = ReadRequest(command, {args.begin() + 1, args.end()});
    if (!request) {
        return 2;
    }
    std::string error;
    if (!platform::SelectPlantLibrary(path, &error)) {
        return Failure(error);
    }
    const int status = (this->*request->run)(*request);
    // Handlers return on every failure instead of exiting, so this close is reached after an early
    // error too. The exit status stays the handler's.
    platform::LibShClose();
    return status;
}

// Takes every command other than get and set as poll, which relies on Run having refused unknown
// ones. An empty `error` means the arguments were good.
std::optional<LibraryTool::Request> LibraryTool::ReadRequest(const std::string& command,
                                                             const std::vector<std::string>& args) {
    Request request;
    std::string error;
    if (command == "get") {
        request.run = &LibraryTool::Get;
        request.names = args;
        error = args.size() == 1 ? "" : "usage: vokrin-plant --library PATH get NAME";
    } else if (command == "set") {
        request.run = &LibraryTool::Set;
        error = ReadSetArguments(args, &request);
    } else {
        request.run = &LibraryTool::Poll;
        const OptionParser parser =
            OptionParser(kPollUsage)
                .Operands(&request.names)
                .Count("--count", &request.count)
                .Milliseconds("--period", kLowestPeriodMs, kHighestPeriodMs, &request.periodMs);
        // The check for missing names applies only after a successful parse, so it does not
        // replace the parser's own, more exact message.
        if (parser.Parse(args, &error) && request.names.empty()) {
            error = kPollUsage;
        }
    }
    if (!error.empty()) {
        // The message is printed here, which is why Run returns 2 on nullopt without adding one.
        UsageError(error);
        return std::nullopt;
    }
    return request;
}

// Returns the error text, or an empty string on success. The request is filled in only after the
// last check, so refused arguments leave it as it was.
std::string LibraryTool::ReadSetArguments(const std::vector<std::string>& args, Request* request) {
    if (args.size() != 2) {
        return "usage: vokrin-plant --library PATH set NAME VALUE";
    }
    const std::string& name = args[0];
    const std::optional<std::int64_t> value = ParseDecimal(args[1]);
    if (!value) {
        return "value '" + args[1] + "' is not a decimal integer";
    }
    const platform::VariableWidth width = platform::PlantBus::WidthForName(name);
    // Set later casts the value to 16 or 8 bits, and this range check is what keeps those casts
    // from changing it.
    if (!platform::PlantBus::FitsWidth(width, *value)) {
        return "value " + args[1] + " does not fit " + name + " (" + RangeText(width) + ")";
    }
    request->names = {name};
    request->value = *value;
    return "";
}

void LibraryTool::Open() {
    // Comes before the library is opened, so that a request arriving during the opening is already
    // noted when the waits look for it.
    platform::CatchTerminationRequests();
    platform::LibShOpen();  // what its result means is the library's own; AwaitLive says more
}

// Looks before it sleeps, so a link that is live already costs no delay. Running out of time and
// being asked to terminate both print the last cause and return false; the caller then only
// returns 1.
bool LibraryTool::AwaitLive() {
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    std::string cause;
    while (!platform::PlantValuesLive(&cause)) {
        if (std::chrono::steady_clock::now() >= deadline ||
            !platform::TerminationRequested().empty()) {
            Failure("the plant link is not live: " + cause);
            return false;
        }
        std::this_thread::sleep_for(kLiveStep);
    }
    return true;
}

int LibraryTool::Get(const Request& request) {
    const std::string& name = request.names.front();
    Open();
    // Resolved first: a link's values are live once a scan has read them.
    const std::optional<Variable> v = Resolve(name);
    if (!v) {
        return Failure("the library knows no variable " + name);
    }
    if (!AwaitLive()) {
        return 1;
    }
    // A variable resolved just now is read from the link's next scan on.
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    bool live = false;
    std::int32_t value = v->Read(&live);
    while (!live && std::chrono::steady_clock::now() < deadline &&
           platform::TerminationRequested().empty()) {
        std::this_thread::sleep_for(kLiveStep);
        value = v->Read(&live);
    }
    // Tests the last read and not the clock, so a value that became live just at the deadline is
    // still printed.
    if (!live) {
        std::string cause;
        // Called only for its cause. The link as a whole may be live while this variable is not;
        // when the cause is empty, the message ends without a colon.
        platform::PlantValuesLive(&cause);
        return Failure("the value of " + name + " is not live" +
                       (cause.empty() ? std::string() : ": " + cause));
    }
    std::fprintf(out_, "%" PRId32 "\n", value);
    return 0;
}

int LibraryTool::Set(const Request& request) {
    const std::string& name = request.names.front();
    const std::int64_t value = request.value;
    const platform::VariableWidth width = platform::PlantBus::WidthForName(name);
    Open();
    const std::int32_t ident = platform::MemShGetIdentVarName(name.c_str());
    if (ident <= 0) {
        return Failure("the library knows no variable " + name);
    }
    // Nothing is written unless the link became live within the wait.
    if (!AwaitLive()) {
        return 1;
    }
    std::int32_t result = 0;
    // The write takes an untyped pointer, as the read does, so the buffer must have the variable's
    // own width.
    if (width == platform::VariableWidth::Int16) {
        auto wide = static_cast<std::int16_t>(value);
        result = platform::MemShWriteVar(ident, &wide);
    } else {
        auto byte = static_cast<std::uint8_t>(value);
        result = platform::MemShWriteVar(ident, &byte);
    }
    if (result != 0) {
        return Failure("the library did not write " + name + ": it answered " +
                       std::to_string(result));
    }
    return 0;
}

int LibraryTool::Poll(const Request& request) {
    Open();
    // All names are resolved before anything is read, so one unknown name ends the poll before its
    // first line.
    std::vector<Variable> variables;
    for (const std::string& name : request.names) {
        const std::optional<Variable> v = Resolve(name);
        if (!v) {
            return Failure("the library knows no variable " + name);
        }
        variables.push_back(*v);
    }
    // Gives no result on purpose of the flow here: when the wait runs out, polling starts all the
    // same and prints such variables as "not live".
    AwaitFirstScan(variables);
    return PollUntilDone(variables, request.count,
                         std::chrono::milliseconds(request.periodMs.value_or(kDefaultPeriodMs)));
}

void LibraryTool::AwaitFirstScan(const std::vector<Variable>& variables) {
    // Variables resolved just now are read from the link's next scan on: the first lines wait
    // for it (at most kLiveWait), so that they say what the plant holds.
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    // Stops at the first variable that is not live, since one is enough to go on waiting.
    auto allLive = [&] {
        for (const Variable& v : variables) {
            bool live = false;
            v.Read(&live);
            if (!live) {
                return false;
            }
        }
        return true;
    };
    while (!allLive() && std::chrono::steady_clock::now() < deadline &&
           platform::TerminationRequested().empty()) {
        std::this_thread::sleep_for(kLiveStep);
    }
}

// `count` limits printed lines, not rounds. With two variables and a count of 3, the first round
// prints two lines and the next change of either one ends the poll, even in the middle of a round.
// Without a count, only a termination request ends it.
int LibraryTool::PollUntilDone(const std::vector<Variable>& variables,
                               std::optional<std::int64_t> count,
                               std::chrono::milliseconds period) {
    // Holds what was last printed for each variable, at the same index as in `variables`.
    std::vector<Said> said(variables.size());
    std::int64_t lines = 0;
    while (platform::TerminationRequested().empty()) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
            // The order of the conditions matters: a line is counted only when one was printed and
            // a count was given.
            if (PrintChange(variables[i], &said[i]) && count && ++lines >= *count) {
                return 0;
            }
        }
        std::this_thread::sleep_for(period);
    }
    std::fprintf(out_, "stopped on %s\n", platform::TerminationRequested().c_str());
    return 0;
}

bool LibraryTool::PrintChange(const Variable& variable, Said* last) {
    bool live = false;
    const std::int32_t value = variable.Read(&live);
    // A value is compared only while live, so a changing value behind a dead link prints nothing.
    // A variable at 5 that is lost and returns at 5 gives three lines: 5, not live, 5. The first
    // call finds `any` unset and prints in either case.
    if (last->any && last->live == live && (!live || last->value == value)) {
        return false;
    }
    *last = {true, live, value};
    if (live) {
        std::fprintf(out_, "%s %" PRId32 "\n", variable.name.c_str(), value);
    } else {
        std::fprintf(out_, "%s not live\n", variable.name.c_str());
    }
    // Output to a pipe or a file is buffered in blocks, so without the flush a reader would see
    // changes late.
    std::fflush(out_);
    return true;
}

}  // namespace vokrin_plant
