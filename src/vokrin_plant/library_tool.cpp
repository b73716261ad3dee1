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
#include "vokrin_plant/tool_arguments.h"

namespace vokrin_plant {
namespace {

constexpr const char* kUsage =
    "usage: vokrin-plant --library PATH get NAME | set NAME VALUE | "
    "poll NAME... [--count N] [--period MS]";
constexpr std::int64_t kDefaultPeriodMs = 100;
constexpr std::int64_t kLowestPeriodMs = 10;
constexpr std::int64_t kHighestPeriodMs = 60000;
constexpr auto kLiveStep = std::chrono::milliseconds(20);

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
    LibraryTool::Variable v{
        name,
        IsSignal(name) ? platform::IORShGetIdentVarName(name.c_str())
                       : platform::MemShGetIdentVarName(name.c_str()),
        platform::PlantBus::WidthForName(name) == platform::VariableWidth::Int16};
    return v.ident > 0 ? std::optional(v) : std::nullopt;
}

}  // namespace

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
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    int (LibraryTool::*run)(const std::vector<std::string>&) = nullptr;
    if (command == "get") {
        run = &LibraryTool::Get;
    } else if (command == "set") {
        run = &LibraryTool::Set;
    } else if (command == "poll") {
        run = &LibraryTool::Poll;
    } else {
        return UsageError("'" + command + "' does not work through a library; " + kUsage);
    }
    if (path.empty()) {
        return UsageError("--library takes the path of a plant library");
    }
    std::string error;
    if (!platform::SelectPlantLibrary(path, &error)) {
        return Failure(error);
    }
    const int status = (this->*run)(rest);
    platform::LibShClose();
    return status;
}

void LibraryTool::Open() {
    platform::CatchTerminationRequests();
    platform::LibShOpen();  // what its result means is the library's own; AwaitLive says more
}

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

int LibraryTool::Get(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError("usage: vokrin-plant --library PATH get NAME");
    }
    Open();
    // Resolved first: a link's values are live once a scan has read them.
    const std::optional<Variable> v = Resolve(args[0]);
    if (!v) {
        return Failure("the library knows no variable " + args[0]);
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
    if (!live) {
        std::string cause;
        platform::PlantValuesLive(&cause);
        return Failure("the value of " + args[0] + " is not live" +
                       (cause.empty() ? std::string() : ": " + cause));
    }
    std::fprintf(out_, "%" PRId32 "\n", value);
    return 0;
}

int LibraryTool::Set(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return UsageError("usage: vokrin-plant --library PATH set NAME VALUE");
    }
    const std::string& name = args[0];
    const std::optional<std::int64_t> value = ParseDecimal(args[1]);
    if (!value) {
        return UsageError("value '" + args[1] + "' is not a decimal integer");
    }
    const platform::VariableWidth width = platform::PlantBus::WidthForName(name);
    if (!platform::PlantBus::FitsWidth(width, *value)) {
        return UsageError("value " + args[1] + " does not fit " + name + " (" + RangeText(width) +
                          ")");
    }
    Open();
    const std::int32_t ident = platform::MemShGetIdentVarName(name.c_str());
    if (ident <= 0) {
        return Failure("the library knows no variable " + name);
    }
    if (!AwaitLive()) {
        return 1;
    }
    std::int32_t result = 0;
    if (width == platform::VariableWidth::Int16) {
        auto wide = static_cast<std::int16_t>(*value);
        result = platform::MemShWriteVar(ident, &wide);
    } else {
        auto byte = static_cast<std::uint8_t>(*value);
        result = platform::MemShWriteVar(ident, &byte);
    }
    if (result != 0) {
        return Failure("the library did not write " + name + ": it answered " +
                       std::to_string(result));
    }
    return 0;
}

int LibraryTool::Poll(const std::vector<std::string>& args) {
    std::vector<std::string> names;
    std::optional<std::int64_t> count;
    std::int64_t periodMs = kDefaultPeriodMs;
    const std::string usage =
        "usage: vokrin-plant --library PATH poll NAME... [--count N] "
        "[--period MS]";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg != "--count" && arg != "--period") {
            if (arg.starts_with("--")) {
                return UsageError(usage);
            }
            names.push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) {
            return UsageError(usage);
        }
        const std::string& value = args[++i];
        const std::optional<std::int64_t> number = ParseDecimal(value);
        if (arg == "--count") {
            if (!number || *number < 1) {
                return UsageError("--count takes a whole number of at least 1, not '" + value +
                                  "'");
            }
            count = number;
        } else {
            if (!number || *number < kLowestPeriodMs || *number > kHighestPeriodMs) {
                return UsageError("--period takes milliseconds from " +
                                  std::to_string(kLowestPeriodMs) + " to " +
                                  std::to_string(kHighestPeriodMs) + ", not '" + value + "'");
            }
            periodMs = *number;
        }
    }
    if (names.empty()) {
        return UsageError(usage);
    }
    Open();
    std::vector<Variable> variables;
    for (const std::string& name : names) {
        const std::optional<Variable> v = Resolve(name);
        if (!v) {
            return Failure("the library knows no variable " + name);
        }
        variables.push_back(*v);
    }
    AwaitFirstScan(variables);
    return PollUntilDone(variables, count, std::chrono::milliseconds(periodMs));
}

void LibraryTool::AwaitFirstScan(const std::vector<Variable>& variables) {
    // Variables resolved just now are read from the link's next scan on: the first lines wait
    // for it (at most kLiveWait), so that they say what the plant holds.
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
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

int LibraryTool::PollUntilDone(const std::vector<Variable>& variables,
                               std::optional<std::int64_t> count,
                               std::chrono::milliseconds period) {
    std::vector<Said> said(variables.size());
    std::int64_t lines = 0;
    while (platform::TerminationRequested().empty()) {
        for (std::size_t i = 0; i < variables.size(); ++i) {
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
    if (last->any && last->live == live && (!live || last->value == value)) {
        return false;
    }
    *last = {true, live, value};
    if (live) {
        std::fprintf(out_, "%s %" PRId32 "\n", variable.name.c_str(), value);
    } else {
        std::fprintf(out_, "%s not live\n", variable.name.c_str());
    }
    std::fflush(out_);
    return true;
}

}  // namespace vokrin_plant
