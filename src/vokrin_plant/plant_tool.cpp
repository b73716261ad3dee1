#include "vokrin_plant/plant_tool.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

#include "platform/plant/plant_bus.h"
#include "vokrin_plant/plant_simulator.h"

namespace vokrin_plant {
namespace {

using platform::PlantBus;

constexpr const char* kUsage =
    "usage: vokrin-plant set NAME VALUE | get NAME | show | "
    "watch [--count N] [--timeout SECONDS] | key down|up CODE... | "
    "simulate DIR [--timeout SECONDS] | reset";

// A write still unpublished after this long belongs to a writer that died mid-write.
constexpr auto kStuckWrite = std::chrono::milliseconds(200);

std::optional<std::int64_t> ParseDecimal(const std::string& text) {
    std::string_view view(text);
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
        if (!view.empty() && view.front() == '-') {
            return std::nullopt;  // "+-5" is no number
        }
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(view.data(), view.data() + view.size(), value, 10);
    if (view.empty() || ec != std::errc() || ptr != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseSeconds(const std::string& text) {
    // Digits with at most one decimal point; no exponent, sign or blanks.
    bool point = false;
    bool digit = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) {
        return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string DescribeName(const std::string& name) {
    if (name.empty()) {
        return "an empty variable name";
    }
    if (name.size() > PlantBus::kMaxNameLength) {
        return "variable name of " + std::to_string(name.size()) + " bytes (the bus allows " +
               std::to_string(PlantBus::kMaxNameLength) + ")";
    }
    return "variable name '" + name + "' (printable ASCII without blanks only)";
}

std::string RangeText(platform::VariableWidth width) {
    return width == platform::VariableWidth::Int16 ? "-32768..32767" : "0..255";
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
        return UsageError("invalid " + DescribeName(name));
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
        return Failure("cannot write " + name);
    }
    return 0;
}

int PlantTool::Get(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return UsageError("usage: vokrin-plant get NAME");
    }
    const std::string& name = args[0];
    if (!PlantBus::IsValidVariableName(name)) {
        return UsageError("invalid " + DescribeName(name));
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    const std::int32_t ident = bus->Find(name);
    std::int32_t value = 0;
    if (ident == 0 || bus->Read(ident, &value) != platform::BusStatus::Ok) {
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
    for (std::int32_t ident = 1; ident <= count; ++ident) {
        std::string name;
        std::int32_t value = 0;
        if (bus->Describe(ident, &name, nullptr) &&
            bus->Read(ident, &value) == platform::BusStatus::Ok) {
            std::fprintf(out_, "%" PRId32 " %s %" PRId32 "\n", ident, name.c_str(), value);
        }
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

    std::uint64_t next = bus->NextSequence();
    std::int64_t printed = 0;
    auto waitingSince = Clock::time_point::min();
    std::string name;
    while (!count || printed < *count) {
        platform::BusWrite write;
        const platform::RingRead result = bus->ReadWrite(next, &write);
        if (result == platform::RingRead::Ok) {
            if (!bus->Describe(write.identifier, &name, nullptr)) {
                name = "?";
            }
            std::fprintf(out_, "%" PRIu64 " %" PRId64 " %" PRId32 " %s %" PRId32 "\n",
                         write.sequence, write.timeUs, write.processId, name.c_str(), write.value);
            ++printed;
            ++next;
            waitingSince = Clock::time_point::min();
            continue;
        }
        if (result == platform::RingRead::Overwritten) {
            // The ring has lapped this watcher: say how much was lost, go on with the oldest
            // write that is still there.
            const std::uint64_t newest = bus->NextSequence();
            const std::uint64_t oldest =
                newest > PlantBus::kRingSize ? newest - PlantBus::kRingSize + 1 : 1;
            const std::uint64_t resume = oldest > next ? oldest : next + 1;
            std::fprintf(out_, "# missed %" PRIu64 " writes\n", resume - next);
            next = resume;
            continue;
        }
        std::fflush(out_);
        const auto now = Clock::now();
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
    return 0;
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

namespace {

std::atomic<bool> g_stopSimulation{false};

extern "C" void StopSimulation(int) {
    g_stopSimulation.store(true);
}

}  // namespace

int PlantTool::Simulate(const std::vector<std::string>& args) {
    if (args.empty() || (args.size() != 1 && (args.size() != 3 || args[1] != "--timeout"))) {
        return UsageError("usage: vokrin-plant simulate DIR [--timeout SECONDS]");
    }
    std::optional<double> timeout;
    if (args.size() == 3) {
        timeout = ParseSeconds(args[2]);
        if (!timeout || *timeout > 1e7) {
            return UsageError("--timeout takes seconds (a number like 5 or 0.5), not '" + args[2] +
                              "'");
        }
    }
    auto bus = AttachBus(err_);
    if (!bus) {
        return 1;
    }
    std::string error;
    auto simulator = PlantSimulator::Load(args[0], *bus, &error);
    if (!simulator) {
        return Failure(error);
    }
    std::fprintf(out_, "simulating %s on the plant bus %s\n", simulator->Summary().c_str(),
                 bus->name().c_str());
    std::fflush(out_);
    g_stopSimulation.store(false);
    std::signal(SIGINT, StopSimulation);
    std::signal(SIGTERM, StopSimulation);
    if (timeout) {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(*timeout));
        while (!g_stopSimulation.load() && std::chrono::steady_clock::now() < deadline) {
            simulator->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } else {
        simulator->Run(g_stopSimulation);
    }
    return 0;
}

}  // namespace vokrin_plant
