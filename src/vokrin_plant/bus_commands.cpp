/*
 * Carries out one-shot commands on the shared plant bus: arguments become a variable identifier or
 * key codes, the bus is attached, the work is done, and the outcome becomes an exit status. A null
 * bus from AttachBus ends the command with 1. The commands that attach ask Sound after their bus
 * work and before reporting success, so a result from a spoiled segment is not passed off as good.
 * Set and key down end in Kept, since their effect is meant to outlast the process. Reset attaches
 * to nothing and removes the segment by its name.
 */
#include "vokrin_plant/bus_commands.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/plant/plant_bus.h"
#include "vokrin_plant/tool_arguments.h"
#include "vokrin_plant/tool_output.h"

namespace vokrin_plant {
namespace {

using platform::PlantBus;

// How many damaged identifiers `show` names before it only counts them.
constexpr std::size_t kListedDamaged = 10;

// What `show` says of the slots that hold no valid variable, as PlantBus::DamageText takes it.
std::string DamagedSlotsText(const std::vector<std::int32_t>& damaged) {
    // Identifiers 3 and 7 give "identifiers 3, 7 hold no valid variable", and 3 alone gives
    // "identifier 3 holds no valid variable". The wording assumes at least one entry, which
    // ShowCommand checks before it calls.
    std::string list;
    for (std::size_t i = 0; i < damaged.size() && i < kListedDamaged; ++i) {
        list += (i == 0 ? "" : ", ") + std::to_string(damaged[i]);
    }
    if (damaged.size() > kListedDamaged) {
        // The number is the full count, not the remainder: 12 damaged slots give ten identifiers
        // and then "(12 in all)".
        list += ", ... (" + std::to_string(damaged.size()) + " in all)";
    }
    return (damaged.size() == 1 ? "identifier " : "identifiers ") + list +
           (damaged.size() == 1 ? " holds" : " hold") + " no valid variable";
}

}  // namespace

int SetCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return tool.UsageError("usage: vokrin-plant set NAME VALUE");
    }
    const std::string& name = args[0];
    if (!PlantBus::IsValidVariableName(name)) {
        return tool.UsageError(NameError(name));
    }
    const auto value = ParseDecimal(args[1]);
    if (!value) {
        return tool.UsageError("value '" + args[1] + "' is not a decimal integer");
    }
    const auto width = PlantBus::WidthForName(name);
    // The width follows from the name alone, so this needs no bus. It also has to come before the
    // narrowing cast in the Write call below, which would otherwise change an oversized value
    // silently.
    if (!PlantBus::FitsWidth(width, *value)) {
        return tool.UsageError("value " + args[1] + " does not fit " + name + " (" +
                               RangeText(width) + ")");
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    platform::BusStatus status = platform::BusStatus::Ok;
    // A name that is not in the table yet gets a slot here, so set also works as the way to create
    // a variable. Identifiers start at 1, which leaves 0 to mean that no slot was given.
    const std::int32_t ident = bus->FindOrCreate(name, &status);
    if (ident == 0) {
        return tool.Failure("variable table is full (" + std::to_string(PlantBus::kCapacity) +
                            " variables); " + name + " not created");
    }
    if (bus->Write(ident, static_cast<std::int32_t>(*value)) != platform::BusStatus::Ok) {
        const std::string problem = bus->Problem();
        return tool.Failure("cannot write " + name + (problem.empty() ? "" : ": " + problem));
    }
    if (tool.Sound(*bus) != 0) {
        return 1;
    }
    return tool.Kept(*bus, "the value of " + name);
}

int GetCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return tool.UsageError("usage: vokrin-plant get NAME");
    }
    const std::string& name = args[0];
    if (!PlantBus::IsValidVariableName(name)) {
        return tool.UsageError(NameError(name));
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    // Find, unlike the FindOrCreate of SetCommand, adds nothing to the table, so asking for a
    // misspelt name leaves no variable behind.
    const std::int32_t ident = bus->Find(name);
    std::int32_t value = 0;
    // The order matters: Read is not called with identifier 0. A missing name and a failed read
    // both end in the same "unknown variable" message.
    const bool found = ident != 0 && bus->Read(ident, &value) == platform::BusStatus::Ok;
    // What was read from a segment spoiled meanwhile is no answer.
    if (tool.Sound(*bus) != 0) {
        return 1;
    }
    if (!found) {
        return tool.Failure("unknown variable " + name);
    }
    std::fprintf(tool.out(), "%" PRId32 "\n", value);
    return 0;
}

int ShowCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return tool.UsageError("usage: vokrin-plant show");
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    const std::int32_t count = bus->VariableCount();
    std::vector<std::int32_t> damaged;
    // Identifiers run from 1 to count inclusive. The count is taken once, so a variable created
    // during the loop is not listed.
    for (std::int32_t ident = 1; ident <= count; ++ident) {
        std::string name;
        std::int32_t value = 0;
        const platform::BusStatus status = bus->DescribeSlot(ident, &name, nullptr);
        if (status == platform::BusStatus::Damaged) {
            // Damaged slots are collected rather than reported at once, so one bad slot does not
            // hide the good ones after it. A slot with another status, or one whose read fails, is
            // passed over.
            damaged.push_back(ident);
        } else if (status == platform::BusStatus::Ok &&
                   bus->Read(ident, &value) == platform::BusStatus::Ok) {
            std::fprintf(tool.out(), "%" PRId32 " %s %" PRId32 "\n", ident, name.c_str(), value);
        }
    }
    // A segment spoiled as a whole explains damaged slots too.
    if (tool.Sound(*bus) != 0) {
        return 1;
    }
    if (!damaged.empty()) {
        return tool.Failure(bus->DamageText(DamagedSlotsText(damaged)));
    }
    return 0;
}

int KeyCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    if (args.size() < 2 || (args[0] != "down" && args[0] != "up")) {
        return tool.UsageError("usage: vokrin-plant key down|up CODE...");
    }
    // All codes are parsed before the first key is touched: "down 65 300" is refused because of
    // 300, and 65 is not pressed either.
    std::vector<int> codes;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto code = ParseDecimal(args[i]);
        if (!code || *code < 0 || *code >= PlantBus::kKeyCount) {
            return tool.UsageError("key code '" + args[i] + "' is not a virtual-key code (0..255)");
        }
        codes.push_back(static_cast<int>(*code));
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    for (const int code : codes) {
        bus->SetKey(code, args[0] == "down");
    }
    if (tool.Sound(*bus) != 0) {
        return 1;
    }
    // Releasing keys on a bus that ends with this program loses nothing.
    if (args[0] == "up") {
        return 0;
    }
    return tool.Kept(*bus, codes.size() == 1 ? "the key" : "the keys");
}

int ResetCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    if (!args.empty()) {
        return tool.UsageError("usage: vokrin-plant reset");
    }
    // Remove reports here whether there was a segment, but the exit status depends only on its
    // return value.
    bool existed = false;
    std::string error;
    if (!PlantBus::Remove(PlantBus::SegmentName(), &existed, &error)) {
        return tool.Failure(error);
    }
    return 0;
}

}  // namespace vokrin_plant
