/*
 * Load turns the plant's ini files into tables of bus identifiers, and Step uses those tables to
 * answer the commands it finds on the bus. An identifier of 0 stands for a signal that is not
 * configured, and Set ignores it, so Step need not test each signal. Scale levels and input states
 * live on the bus alone; the object itself remembers only the tables and the position in the
 * operation cycle.
 */
#include "vokrin_plant/plant_simulator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ini/ini_file.h"
#include "plant_names/plant_names.h"
#include "platform/plant/plant_bus.h"

namespace vokrin_plant {
namespace {

namespace names = plant_names;

// At ten steps a second this is 1200 units a second, so an empty scale is full after 250 steps, or
// 25 seconds.
constexpr int kFillPerStep = 120;   // raw units a scale gains per step while a silo is open
// A full scale is empty after 75 steps, or 7.5 seconds.
constexpr int kEmptyPerStep = 400;  // raw units it loses per step while it is emptied
constexpr int kScaleFull = 30000;

bool IsBinarySignal(int number) {
    return number >= 0 && number <= PlantSimulator::kMaxBinarySignal && number != names::NO_SIGNAL;
}

bool IsAnalogSignal(int number) {
    return number >= 0 && number <= PlantSimulator::kMaxAnalogSignal;
}

}  // namespace

std::unique_ptr<PlantSimulator> PlantSimulator::Load(const std::string& directory,
                                                     platform::PlantBus& bus, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path root(directory);
    if (!fs::is_regular_file(root / "vokrin.ini") ||
        !fs::is_regular_file(root / "data/vokrin.cfg")) {
        *error = "no plant in " + directory + " (it needs vokrin.ini and data/vokrin.cfg)";
        return nullptr;
    }
    const vokrin_ini::IniFile main((root / "vokrin.ini").string());
    const vokrin_ini::IniFile layout((root / "data/vokrin.cfg").string());
    // The path is taken relative to the plant directory, but an absolute BaseFilePath replaces
    // that directory, as the path operator / does.
    const vokrin_ini::IniFile base(
        (root / main.ReadString("General", "BaseFilePath", "base.ini")).string());

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<PlantSimulator> sim(new PlantSimulator(bus));
    // Component names and numbers, from the cells of the layout and its "NumComponent" table.
    for (int x = 0; x <= names::MAXX; ++x) {
        for (int y = 0; y <= names::MAXY; ++y) {
            const std::string name = layout.ReadString(names::CellSection(x, y), "Component", "");
            const std::int32_t number = layout.ReadInteger("NumComponent", name, 0);
            // Number 0 is also the default for a name without an entry. Keeping it out of the
            // tables means that a command variable at 0 selects no component. A name found in
            // several cells just fills the same entry again; if two names share a number, the cell
            // read last gives the name.
            if (name.empty() || number <= 0) {
                continue;
            }
            if (number <= 4) {
                sim->components_[number].name = name;
            } else {
                sim->otherComponents_[number] = name;
            }
        }
    }
    for (auto& [number, component] : sim->components_) {
        component.shortCode = names::ShortComp[static_cast<std::size_t>(number)];
        // Bins and silos count from 1, so a count of 0 or less gives no pass through the loop.
        const int bins = std::min(base.ReadInteger(component.name, names::BINS_KEY, 0), kMaxBins);
        for (int b = 1; b <= bins; ++b) {
            const std::string binSection = names::BinSection(component.name, b);
            const int silos = std::min(base.ReadInteger(binSection, names::SILOS_KEY, 0), kMaxSilos);
            for (int s = 1; s <= silos; ++s) {
                const int output =
                    base.ReadInteger(names::BINARY_OUTPUTS,
                                     names::SiloOutputKey(component.shortCode, s, b), names::NO_SIGNAL);
                // A missing key reads as NO_SIGNAL and is dropped by the same test as an output
                // marked as not connected.
                if (IsBinarySignal(output)) {
                    component.outputs[b][s] = sim->Resolve(names::BinaryOutputName(output));
                }
            }
            const int scale = base.ReadInteger(binSection, names::SCALE_KEY, 0);
            const int analog = base.ReadInteger(names::ANALOG_INPUTS,
                                                names::ScaleKey(component.name, scale), -1);
            // The default is -1 because 0 is a valid analog number. A bin without a valid input
            // gets no entry, and Step then leaves its level alone.
            if (IsAnalogSignal(analog)) {
                component.scales[b] = sim->Resolve(names::AnalogInputName(analog));
            }
        }
    }
    auto input = [&](const std::string& key) {
        const int number = base.ReadInteger(names::BINARY_INPUTS, key, names::NO_SIGNAL);
        // A key that is left out here makes Input return 0, which turns later writes to it into
        // no-ops.
        if (IsBinarySignal(number)) {
            sim->inputs_[key] = sim->Resolve(names::BinaryInputName(number));
        }
    };
    input("I_PC");
    for (const auto& [number, name] : sim->otherComponents_) {
        for (const char* what : {"Running", "Up", "Down", "Open"}) {
            input("I_" + name + what);
        }
    }
    sim->comp_ = sim->Resolve(names::VO_CompName);
    sim->bin_ = sim->Resolve(names::VO_BinName);
    sim->silo_ = sim->Resolve(names::VO_SiloName);
    sim->operation_ = sim->Resolve(names::OPERATIONNAME);
    // Must follow the input("I_PC") call above, which fills the map read here.
    sim->pcStatus_ = sim->Input("I_PC");
    return sim;
}

std::int32_t PlantSimulator::Resolve(const std::string& name) {
    return bus_.FindOrCreate(name);
}

void PlantSimulator::Set(std::int32_t ident, std::int32_t value) {
    std::int32_t current = 0;
    // Writes only changes: the write ring (and a watcher) then shows what the plant did.
    if (ident > 0 && (bus_.Read(ident, &current) != platform::BusStatus::Ok || current != value)) {
        bus_.Write(ident, value);
    }
}

std::int32_t PlantSimulator::Get(std::int32_t ident) {
    std::int32_t value = 0;
    bus_.Read(ident, &value);
    return value;
}

std::int32_t PlantSimulator::Input(const std::string& key) const {
    const auto found = inputs_.find(key);
    return found == inputs_.end() ? 0 : found->second;
}

std::int64_t PlantSimulator::StepsFor(double seconds) {
    // The period is converted to fractional seconds, 0.1, before dividing. So 0.26 seconds is 2.6
    // steps and rounds to 3, while 0.04 rounds to 0 and is raised to 1.
    const double steps = seconds / std::chrono::duration<double>(kStepPeriod).count();
    return std::max<std::int64_t>(1, std::llround(steps));
}

void PlantSimulator::SetOperationCycle(OperationCycle cycle) {
    cycle_ = cycle;
    cycleStep_ = 0;
}

void PlantSimulator::Step() {
    constexpr std::int32_t kAutomatic = 0;
    constexpr std::int32_t kManual = 2;
    // The PC is on before the plant first hands over to manual operation: whoever sees manual
    // operation sees the PC status with it.
    Set(pcStatus_, 1);
    if (cycle_) {
        Set(operation_, cycleStep_ < cycle_->automaticSteps ? kAutomatic : kManual);
        // With 2 automatic and 3 manual steps, positions 0 and 1 are automatic, 2 to 4 manual, and
        // 5 wraps to 0. Both counts being at least 1 keeps the divisor above zero.
        cycleStep_ = (cycleStep_ + 1) % (cycle_->automaticSteps + cycle_->manualSteps);
    } else {
        Set(operation_, kManual);
    }
    // The command is read once, so all of this step acts on the same three values.
    const std::int32_t comp = Get(comp_);
    const std::int32_t bin = Get(bin_);
    const std::int32_t code = Get(silo_);

    for (auto& [number, component] : components_) {
        const bool commanded = comp == number;
        const bool emptying = code == names::FLUSH_NUM || code == names::DOWN_NUM;
        // Both ways of a silo share one output and one scale: with an offset of 32, codes 3 and 35
        // both give silo 3.
        const int silo = code > names::SECOND_WAY ? code - names::SECOND_WAY : code;
        // Every output is set on each step, also for components not commanded. That is what
        // switches an output off once its command is released or moves elsewhere, so this loop
        // must stay ahead of the early exit below.
        for (auto& [b, silos] : component.outputs) {
            for (auto& [s, output] : silos) {
                Set(output, commanded && b == bin && s == silo && !emptying ? 1 : 0);
            }
        }
        if (!commanded) {
            continue;
        }
        const auto scale = component.scales.find(bin);
        if (scale == component.scales.end()) {
            continue;
        }
        const std::int32_t now = Get(scale->second);
        if (emptying) {
            // Stops at empty: from 300, a step of 400 gives 0.
            Set(scale->second, std::max(0, now - kEmptyPerStep));
        } else if (component.outputs.count(bin) != 0 && component.outputs[bin].count(silo) != 0) {
            // Fills only for a silo that has an output in this bin, and stops at full: 29950
            // becomes 30000. The counts are checked before indexing, since operator[] would add
            // empty entries to the map.
            Set(scale->second, std::min(kScaleFull, now + kFillPerStep));
        }
    }

    // Load puts numbers 1 to 4 in the other table, so a command acts on one of the two kinds,
    // never both.
    const auto other = otherComponents_.find(comp);
    if (other != otherComponents_.end()) {
        const std::string& name = other->second;
        // These inputs hold their state: releasing the command changes nothing, and only the
        // opposite code reverses them. DOWN_NUM lowers a component here, while for components 1 to
        // 4 it empties a bin.
        switch (code) {
            case names::ON_NUM:
                Set(Input("I_" + name + "Running"), 1);
                break;
            case names::OFF_NUM:
                Set(Input("I_" + name + "Running"), 0);
                break;
            case names::UP_NUM:
                Set(Input("I_" + name + "Up"), 1);
                Set(Input("I_" + name + "Down"), 0);
                break;
            case names::DOWN_NUM:
                Set(Input("I_" + name + "Up"), 0);
                Set(Input("I_" + name + "Down"), 1);
                break;
            case names::RIGHT_NUM:
                Set(Input("I_" + name + "Open"), 1);
                break;
            case names::LEFT_NUM:
                Set(Input("I_" + name + "Open"), 0);
                break;
            default:
                break;
        }
    }
}

std::string PlantSimulator::Summary() const {
    std::string text;
    for (const auto& [number, component] : components_) {
        // Maps iterate by ascending number and this one holds 1 to 4, so the whole list comes out
        // in numeric order.
        text += (text.empty() ? "" : ", ") + component.name + " (" + std::to_string(number) + ")";
    }
    for (const auto& [number, name] : otherComponents_) {
        text += (text.empty() ? "" : ", ") + name + " (" + std::to_string(number) + ")";
    }
    return text.empty() ? "no components" : text;
}

}  // namespace vokrin_plant
