#include "vokrin_plant/plant_tool.h"

#include <charconv>
#include <chrono>
#include <cinttypes>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "ini/ini_file.h"
#include "modbus_rules/modbus_settings.h"
#include "platform/os/termination.h"
#include "platform/plant/plant_bus.h"
#include "vokrin_plant/library_tool.h"
#include "vokrin_plant/modbus_server.h"
#include "vokrin_plant/plant_simulator.h"
#include "vokrin_plant/tool_arguments.h"
#include "vokrin_version.h"

namespace vokrin_plant {
namespace {

using platform::PlantBus;

constexpr const char* kUsage =
    "usage: vokrin-plant set NAME VALUE | get NAME | show | "
    "watch [--count N] [--timeout SECONDS] | key down|up CODE... | "
    "simulate DIR [--timeout SECONDS] [--manual SECONDS --automatic SECONDS] [--modbus PORT] | "
    "serve [--timeout SECONDS] [--modbus PORT] | reset | "
    "--library PATH get NAME | set NAME VALUE | poll NAME... [--count N] [--period MS] | "
    "--version | --help";

// A write still unpublished after this long belongs to a writer that died mid-write.
constexpr auto kStuckWrite = std::chrono::milliseconds(200);

// `text` as it can be shown inside one line of a message: bytes other than printable ASCII
// and the blank as \xNN.
std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            shown.push_back(c);
        } else {
            shown += "\\x";
            shown.push_back(kHex[u >> 4]);
            shown.push_back(kHex[u & 0xf]);
        }
    }
    return shown;
}

// Why `name` is no valid variable name (PlantBus::IsValidVariableName), as one line.
std::string NameError(const std::string& name) {
    if (name.empty()) {
        return "the variable name is empty";
    }
    const std::string rule = "; names are printable ASCII without blanks";
    if (name.size() > PlantBus::kMaxNameLength) {
        return "variable name '" + Printable(name.substr(0, PlantBus::kMaxNameLength)) +
               "...' is too long: " + std::to_string(name.size()) + " bytes, at most " +
               std::to_string(PlantBus::kMaxNameLength);
    }
    const std::string quoted = "variable name '" + Printable(name) + "' holds ";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u == ' ') {
            return quoted + "a blank" + rule;
        }
        if (u < 0x20 || u == 0x7f) {
            return quoted + "a control character (" + Printable(std::string(1, c)) + ")" + rule;
        }
        if (u > 0x7f) {
            return quoted + "a byte outside ASCII (" + Printable(std::string(1, c)) + ")" + rule;
        }
    }
    return "variable name '" + Printable(name) + "' is not allowed" + rule;
}

}  // namespace

int PlantTool::UsageError(const std::string& message) {
    std::fprintf(err_, "vokrin-plant: %s\n", message.c_str());
    return 2;
}

int PlantTool::Failure(const std::string& message) {
    std::fprintf(err_, "vokrin-plant: %s\n", message.c_str());
    return 1;
}

int PlantTool::Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return UsageError(std::string("no command; ") + kUsage);
    }
    const std::string& command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "help" || command == "--help" || command == "-h") {
        std::fprintf(out_, "%s\n", kUsage);
        return 0;
    }
    if (command == "--version" && rest.empty()) {
        std::fprintf(out_, "vokrin-plant %s\n", VOKRIN_VERSION);
        return 0;
    }
    if (command == "--library") {
        if (rest.empty()) {
            return UsageError("--library takes the path of a plant library");
        }
        return LibraryTool(out_, err_).Run(rest.front(), {rest.begin() + 1, rest.end()});
    }
    if (command == "set") {
        return Set(rest);
    }
    if (command == "get") {
        return Get(rest);
    }
    if (command == "show") {
        return Show(rest);
    }
    if (command == "watch") {
        return Watch(rest);
    }
    if (command == "key") {
        return Key(rest);
    }
    if (command == "reset") {
        return Reset(rest);
    }
    if (command == "simulate") {
        return Simulate(rest);
    }
    if (command == "serve") {
        return Serve(rest);
    }
    return UsageError("unknown command '" + command + "'; " + kUsage);
}

namespace {

// Attaches to (or creates) the bus; null after printing the reason.
std::unique_ptr<PlantBus> AttachBus(std::FILE* err) {
    std::string error;
    auto bus = PlantBus::Attach(PlantBus::SegmentName(), &error);
    if (!bus) {
        std::fprintf(err, "vokrin-plant: %s\n", error.c_str());
    }
    return bus;
}

}  // namespace

int PlantTool::Set(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return UsageError("usage: vokrin-plant set NAME VALUE");
    }
    const std::string& name = args[0];
    if (!PlantBus::IsValidVariableName(name)) {
        return UsageError(NameError(name));
    }
    const auto value = ParseDecimal(args[1]);
    if (!value) {
        return UsageError("value '" + args[1] + "' is not a decimal integer");
    }
    const auto width = PlantBus::WidthForName(name);
    if (!PlantBus::FitsWidth(width, *value)) {
        return UsageError("value " + args[1] + " does not fit " + name + " (" + RangeText(width) +
                          ")");
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    platform::BusStatus status = platform::BusStatus::Ok;
    const std::int32_t ident = bus->FindOrCreate(name, &status);
    if (ident == 0) {
        return Failure("variable table is full (" + std::to_string(PlantBus::kCapacity) +
                       " variables); " + name + " not created");
    }
    if (bus->Write(ident, static_cast<std::int32_t>(*value)) != platform::BusStatus::Ok) {
        const std::string problem = bus->Problem();
        return Failure("cannot write " + name + (problem.empty() ? "" : ": " + problem));
    }
    if (Sound(*bus) != 0) {
        return 1;
    }
    return Kept(*bus, "the value of " + name);
}

int PlantTool::Get(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError("usage: vokrin-plant get NAME");
    }
    const std::string& name = args[0];
    if (!PlantBus::IsValidVariableName(name)) {
        return UsageError(NameError(name));
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    const std::int32_t ident = bus->Find(name);
    std::int32_t value = 0;
    const bool found = ident != 0 && bus->Read(ident, &value) == platform::BusStatus::Ok;
    // What was read from a segment spoiled meanwhile is no answer.
    if (Sound(*bus) != 0) {
        return 1;
    }
    if (!found) {
        return Failure("unknown variable " + name);
    }
    std::fprintf(out_, "%" PRId32 "\n", value);
    return 0;
}

int PlantTool::Show(const std::vector<std::string>& args) {
    if (!args.empty()) {
        return UsageError("usage: vokrin-plant show");
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    const std::int32_t count = bus->VariableCount();
    std::vector<std::int32_t> damaged;
    for (std::int32_t ident = 1; ident <= count; ++ident) {
        std::string name;
        std::int32_t value = 0;
        const platform::BusStatus status = bus->DescribeSlot(ident, &name, nullptr);
        if (status == platform::BusStatus::Damaged) {
            damaged.push_back(ident);
        } else if (status == platform::BusStatus::Ok &&
                   bus->Read(ident, &value) == platform::BusStatus::Ok) {
            std::fprintf(out_, "%" PRId32 " %s %" PRId32 "\n", ident, name.c_str(), value);
        }
    }
    // A segment spoiled as a whole explains damaged slots too.
    if (Sound(*bus) != 0) {
        return 1;
    }
    if (!damaged.empty()) {
        constexpr std::size_t kListed = 10;
        std::string list;
        for (std::size_t i = 0; i < damaged.size() && i < kListed; ++i) {
            list += (i == 0 ? "" : ", ") + std::to_string(damaged[i]);
        }
        if (damaged.size() > kListed) {
            list += ", ... (" + std::to_string(damaged.size()) + " in all)";
        }
        return Failure(bus->DamageText((damaged.size() == 1 ? "identifier " : "identifiers ") +
                                       list + (damaged.size() == 1 ? " holds" : " hold") +
                                       " no valid variable"));
    }
    return 0;
}

int PlantTool::Watch(const std::vector<std::string>& args) {
    std::optional<std::int64_t> count;
    std::optional<double> timeout;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if ((option != "--count" && option != "--timeout") || i + 1 >= args.size()) {
            return UsageError("usage: vokrin-plant watch [--count N] [--timeout SECONDS]");
        }
        const std::string& value = args[++i];
        if (option == "--count") {
            count = ParseDecimal(value);
            if (!count || *count < 1) {
                return UsageError("--count takes a whole number of at least 1, not '" + value +
                                  "'");
            }
        } else {
            timeout = ParseSeconds(value);
            if (!timeout || *timeout > 1e7) {
                return UsageError("--timeout takes seconds (a number like 5 or 0.5), not '" +
                                  value + "'");
            }
        }
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = timeout ? start + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(*timeout))
                                  : Clock::time_point::max();

    // The segment is checked when the watcher has waited kCheckPeriod, every kCheckEvery lines
    // while writes keep coming, and at the end; anything read that no sound bus could hold is
    // damage as well. A check costs some ten microseconds, too much for every 0.5 ms poll.
    constexpr auto kCheckPeriod = std::chrono::milliseconds(10);
    constexpr std::int64_t kCheckEvery = 256;
    platform::SequenceHistory history;
    if (Sound(*bus, &history) != 0) {
        return 1;
    }
    std::uint64_t next = bus->NextSequence();
    std::int64_t printed = 0;
    std::int64_t unchecked = 0;  // lines printed since the last check
    auto checked = Clock::now();
    auto waitingSince = Clock::time_point::min();
    std::string name;
    while (!count || printed < *count) {
        if (unchecked >= kCheckEvery) {
            unchecked = 0;
            if (Sound(*bus, &history) != 0) {
                return 1;
            }
        }
        platform::BusWrite write;
        const platform::RingRead result = bus->ReadWrite(next, &write);
        if (result == platform::RingRead::Ok) {
            platform::VariableWidth width = platform::VariableWidth::UInt8;
            if (bus->DescribeSlot(write.identifier, &name, &width) != platform::BusStatus::Ok ||
                !PlantBus::FitsWidth(width, write.value)) {
                // A write names only a variable it could be made to, with a value that fits.
                return Damaged(*bus, &history,
                               "write " + std::to_string(write.sequence) + " names identifier " +
                                   std::to_string(write.identifier) + " with value " +
                                   std::to_string(write.value) + ", which no variable can hold");
            }
            std::fprintf(out_, "%" PRIu64 " %" PRId64 " %" PRId32 " %s %" PRId32 "\n",
                         write.sequence, write.timeUs, write.processId, name.c_str(), write.value);
            ++printed;
            ++unchecked;
            ++next;
            waitingSince = Clock::time_point::min();
            continue;
        }
        if (result == platform::RingRead::Overwritten) {
            // The ring has lapped this watcher: say how much was lost, go on with the oldest
            // write that is still there. Only a sequence number beyond `next` can lap it, and one
            // that grew faster than writes can be made is damage (Sound checks that), so the
            // count printed is always true.
            if (Sound(*bus, &history) != 0) {
                return 1;
            }
            // A later write in the entry of write `next` has a sequence number a whole ring
            // further on at least.
            const std::uint64_t newest = bus->NextSequence();
            if (newest <= next + PlantBus::kRingSize) {
                return Damaged(*bus, &history,
                               "the ring entry of write " + std::to_string(next) +
                                   " holds a later one, yet the sequence number is only " +
                                   std::to_string(newest));
            }
            const std::uint64_t oldest =
                newest > PlantBus::kRingSize ? newest - PlantBus::kRingSize + 1 : 1;
            const std::uint64_t resume = oldest > next ? oldest : next + 1;
            std::fprintf(out_, "# missed %" PRIu64 " writes\n", resume - next);
            next = resume;
            continue;
        }
        std::fflush(out_);
        const auto now = Clock::now();
        if (now >= deadline || now - checked >= kCheckPeriod) {
            unchecked = 0;
            checked = now;
            if (Sound(*bus, &history) != 0) {
                return 1;
            }
        }
        if (now >= deadline) {
            break;
        }
        if (next < bus->NextSequence()) {
            // Handed out but not yet published.
            if (waitingSince == Clock::time_point::min()) {
                waitingSince = now;
            } else if (now - waitingSince > kStuckWrite) {
                std::fprintf(out_, "# missed 1 writes\n");
                ++next;
                waitingSince = Clock::time_point::min();
                continue;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::fflush(out_);
    return Sound(*bus, &history);
}

int PlantTool::Key(const std::vector<std::string>& args) {
    if (args.size() < 2 || (args[0] != "down" && args[0] != "up")) {
        return UsageError("usage: vokrin-plant key down|up CODE...");
    }
    std::vector<int> codes;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto code = ParseDecimal(args[i]);
        if (!code || *code < 0 || *code >= PlantBus::kKeyCount) {
            return UsageError("key code '" + args[i] + "' is not a virtual-key code (0..255)");
        }
        codes.push_back(static_cast<int>(*code));
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    for (const int code : codes) {
        bus->SetKey(code, args[0] == "down");
    }
    if (Sound(*bus) != 0) {
        return 1;
    }
    // Releasing keys on a bus that ends with this program loses nothing.
    if (args[0] == "up") {
        return 0;
    }
    return Kept(*bus, codes.size() == 1 ? "the key" : "the keys");
}

int PlantTool::Kept(const PlantBus& bus, const std::string& what) {
    if (!bus.Created() || PlantBus::OutlivesItsHolders()) {
        return 0;
    }
    return Failure("nobody held the plant bus " + bus.name() + " open, so " + what +
                   " ended with this program; start 'vokrin-plant serve' (or the panel) first");
}

int PlantTool::Serve(const std::vector<std::string>& args) {
    const std::string usage = "usage: vokrin-plant serve [--timeout SECONDS] [--modbus PORT]";
    std::optional<double> timeout;
    std::optional<int> modbusPort;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return UsageError(usage);
        }
        if (args[i] == "--timeout" && !timeout) {
            timeout = ParseSeconds(args[i + 1]);
            if (!timeout || *timeout > 1e7) {
                return UsageError(usage);
            }
        } else if (args[i] == "--modbus" && !modbusPort) {
            modbusPort = ParsePort(args[i + 1]);
            if (!modbusPort) {
                return UsageError("--modbus takes a TCP port from 1 to 65535, not '" + args[i + 1] +
                                  "'");
            }
        } else {
            return UsageError(usage);
        }
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    // Every variable at the link's default address: there is no plant directory to map it.
    std::unique_ptr<ModbusServer> server;
    if (modbusPort) {
        std::string error;
        server = ModbusServer::Start(*modbusPort, vokrin_modbus::ModbusSettings(), *bus, &error);
        if (!server) {
            return Failure(error);
        }
    }
    // As `simulate`: the request is caught before the line that says the bus is held.
    platform::CatchTerminationRequests();
    std::fprintf(out_, "holding the plant bus %s open\n", bus->name().c_str());
    if (server) {
        std::fprintf(out_, "serving it as a Modbus TCP controller on 127.0.0.1:%d\n", *modbusPort);
    }
    std::fflush(out_);
    return RunUntilStopped(*bus, timeout, std::chrono::milliseconds(100), [] {});
}

void PlantTool::ReportWatch(ModbusServer& server) {
    const std::string news = server.Watch();
    if (!news.empty()) {
        std::fputs(news.c_str(), out_);
        std::fflush(out_);
    }
}

int PlantTool::RunUntilStopped(const PlantBus& bus, std::optional<double> timeout,
                               std::chrono::milliseconds period,
                               const std::function<void()>& step) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(*timeout))
                                  : Clock::time_point::max();
    platform::SequenceHistory history;
    while (platform::TerminationRequested().empty() && Clock::now() < deadline) {
        if (Sound(bus, &history) != 0) {
            return 1;
        }
        step();
        std::this_thread::sleep_for(period);
    }
    if (Sound(bus, &history) != 0) {
        return 1;
    }
    const std::string request = platform::TerminationRequested();
    if (!request.empty()) {
        std::fprintf(out_, "stopped on %s\n", request.c_str());
    }
    return 0;
}

int PlantTool::Reset(const std::vector<std::string>& args) {
    if (!args.empty()) {
        return UsageError("usage: vokrin-plant reset");
    }
    bool existed = false;
    std::string error;
    if (!PlantBus::Remove(PlantBus::SegmentName(), &existed, &error)) {
        return Failure(error);
    }
    return 0;
}

int PlantTool::Sound(const PlantBus& bus, platform::SequenceHistory* history) {
    const std::string problem = bus.Problem(history);
    return problem.empty() ? 0 : Failure(problem);
}

int PlantTool::Damaged(const PlantBus& bus, platform::SequenceHistory* history,
                       const std::string& what) {
    std::fflush(out_);
    const std::string problem = bus.Problem(history);
    return Failure(problem.empty() ? bus.DamageText(what) : problem);
}

int PlantTool::Simulate(const std::vector<std::string>& args) {
    const std::string usage =
        "usage: vokrin-plant simulate DIR [--timeout SECONDS] [--manual SECONDS --automatic "
        "SECONDS] [--modbus PORT]";
    // DIR first, then the options in any order; a directory named like an option is a slip.
    if (args.empty() || args[0].rfind("--", 0) == 0 || args.size() % 2 != 1) {
        return UsageError(usage);
    }
    std::optional<double> timeout;
    std::optional<double> manual;
    std::optional<double> automatic;
    std::optional<int> modbusPort;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& option = args[i];
        const std::string& value = args[i + 1];
        const std::optional<double> seconds = ParseSeconds(value);
        if (option == "--modbus") {
            modbusPort = ParsePort(value);
            if (!modbusPort) {
                return UsageError("--modbus takes a TCP port from 1 to 65535, not '" + value + "'");
            }
        } else if (option == "--timeout") {
            if (!seconds || *seconds > 1e7) {
                return UsageError("--timeout takes seconds (a number like 5 or 0.5), not '" +
                                  value + "'");
            }
            timeout = seconds;
        } else if (option == "--manual" || option == "--automatic") {
            if (!seconds || *seconds <= 0 || *seconds > 1e7) {
                return UsageError(option +
                                  " takes seconds above 0 (a number like 5 or 0.5), not '" + value +
                                  "'");
            }
            (option == "--manual" ? manual : automatic) = seconds;
        } else {
            return UsageError(usage);
        }
    }
    if (manual.has_value() != automatic.has_value()) {
        return UsageError("--manual and --automatic go together; " + usage);
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    // A plant file that is there but cannot be read would leave the model without its
    // components and say nothing: each one is named on standard error.
    vokrin_ini::SetReadProblemHandler(
        [err = err_](const std::string& path, const std::string& reason) {
            std::fprintf(err, "vokrin-plant: warning: %s\n",
                         vokrin_ini::ReadProblemText(path, reason).c_str());
        });
    std::string error;
    auto simulator = PlantSimulator::Load(args[0], *bus, &error);
    if (!simulator) {
        return Failure(error);
    }
    if (manual) {
        simulator->SetOperationCycle(
            {PlantSimulator::StepsFor(*automatic), PlantSimulator::StepsFor(*manual)});
    }
    // The controller's side of the Modbus link: the addresses are those the panel's link reads
    // from the plant's modbus.ini, when there is one.
    std::unique_ptr<ModbusServer> server;
    if (modbusPort) {
        const std::string settingsPath = args[0] + "/" + vokrin_modbus::kSettingsFileName;
        // Only its Map counts here (no file: every name at its default address).
        const vokrin_modbus::ModbusSettings settings = vokrin_modbus::ReadSettings(settingsPath);
        for (const vokrin_modbus::SettingsFinding& f : settings.findings) {
            if (f.fault && f.section == "Map") {
                return Failure(vokrin_modbus::FindingText(settingsPath, f));
            }
        }
        server = ModbusServer::Start(*modbusPort, settings, *bus, &error);
        if (!server) {
            return Failure(error);
        }
    }
    // SIGINT, SIGTERM and SIGHUP end the model after its current step. Caught before the line
    // below says the model runs: whoever waits for that line may signal at once.
    platform::CatchTerminationRequests();
    std::fprintf(out_, "simulating %s on the plant bus %s\n", simulator->Summary().c_str(),
                 bus->name().c_str());
    if (server) {
        std::fprintf(out_, "serving it as a Modbus TCP controller on 127.0.0.1:%d\n", *modbusPort);
    }
    std::fflush(out_);
    // A model that went on over a spoiled bus would answer nobody; it stops and says why.
    return RunUntilStopped(*bus, timeout, PlantSimulator::kStepPeriod, [&] {
        if (server) {
            ReportWatch(*server);
        }
        simulator->Step();
    });
}

}  // namespace vokrin_plant
