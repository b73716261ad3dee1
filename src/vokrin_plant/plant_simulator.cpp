#include "vokrin_plant/plant_simulator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/plant/plant_bus.h"
#include "vokrin_mem_u/ini_file.h"

namespace vokrin_plant {
namespace {

constexpr int kFillPerStep = 120;   // raw units a scale gains per step while a silo is open
constexpr int kEmptyPerStep = 400;  // raw units it loses per step while it is emptied
constexpr int kScaleFull = 30000;

const char* const kShortCodes[] = {"", "AGG", "CEM", "WTR", "ADM"};

// The base file's "not connected" for a binary signal.
constexpr int kNoBinarySignal = 255;

bool IsBinarySignal(int number) {
    return number >= 0 && number <= PlantSimulator::kMaxBinarySignal && number != kNoBinarySignal;
}

bool IsAnalogSignal(int number) {
    return number >= 0 && number <= PlantSimulator::kMaxAnalogSignal;
}

// A signal number in decimal, left-padded with "0" to at least `digits` digits.
std::string Padded(int number, std::size_t digits) {
    std::string text = std::to_string(number);
    if (text.size() < digits) {
        text.insert(0, digits - text.size(), '0');
    }
    return text;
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
    const vokrin_mem_u::IniFile main((root / "vokrin.ini").string());
    const vokrin_mem_u::IniFile layout((root / "data/vokrin.cfg").string());
    const vokrin_mem_u::IniFile base(
        (root / main.ReadString("General", "BaseFilePath", "base.ini")).string());

    std::unique_ptr<PlantSimulator> sim(new PlantSimulator(bus));
    // Component names and numbers, from the cells of the layout and its "NumComponent" table.
    for (int x = 0; x <= 20; ++x) {
        for (int y = 0; y <= 20; ++y) {
            const std::string section = std::to_string(x) + "-" + std::to_string(y);
            const std::string name = layout.ReadString(section, "Component", "");
            const std::int32_t number = layout.ReadInteger("NumComponent", name, 0);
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
        component.shortCode = kShortCodes[number];
        const int bins = std::min(base.ReadInteger(component.name, "Bins", 0), kMaxBins);
        for (int b = 1; b <= bins; ++b) {
            const std::string binSection = component.name + "_Bin" + std::to_string(b);
            const int silos = std::min(base.ReadInteger(binSection, "Silos", 0), kMaxSilos);
            for (int s = 1; s <= silos; ++s) {
                const int output = base.ReadInteger(
                    "BinaryOutput_Signals",
                    "O_" + component.shortCode + std::to_string(s) + "intoBin" + std::to_string(b),
                    kNoBinarySignal);
                if (IsBinarySignal(output)) {
                    component.outputs[b][s] = sim->Resolve("DO_" + Padded(output, 3));
                }
            }
            const int scale = base.ReadInteger(binSection, "CorrespondingScale", 0);
            const int analog = base.ReadInteger(
                "AnalogInput_Signals", component.name + "_Scale" + std::to_string(scale), -1);
            if (IsAnalogSignal(analog)) {
                component.scales[b] = sim->Resolve("AI_" + Padded(analog, 2));
            }
        }
    }
    auto input = [&](const std::string& key) {
        const int number = base.ReadInteger("BinaryInput_Signals", key, kNoBinarySignal);
        if (IsBinarySignal(number)) {
            sim->inputs_[key] = sim->Resolve("DI_" + Padded(number, 3));
        }
    };
    input("I_PC");
    for (const auto& [number, name] : sim->otherComponents_) {
        for (const char* what : {"Running", "Up", "Down", "Open"}) {
            input("I_" + name + what);
        }
    }
    sim->comp_ = sim->Resolve("M_Component");
    sim->bin_ = sim->Resolve("M_Bin");
    sim->silo_ = sim->Resolve("M_Silo");
    sim->operation_ = sim->Resolve("G_Operation");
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
        cycleStep_ = (cycleStep_ + 1) % (cycle_->automaticSteps + cycle_->manualSteps);
    } else {
        Set(operation_, kManual);
    }
    const std::int32_t comp = Get(comp_);
    const std::int32_t bin = Get(bin_);
    const std::int32_t code = Get(silo_);

    for (auto& [number, component] : components_) {
        const bool commanded = comp == number;
        const int silo = code >= 33 ? code - 32 : code;
        for (auto& [b, silos] : component.outputs) {
            for (auto& [s, output] : silos) {
                Set(output, commanded && b == bin && s == silo && code != 10 && code != 14 ? 1 : 0);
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
        if (code == 10 || code == 14) {
            Set(scale->second, std::max(0, now - kEmptyPerStep));
        } else if (component.outputs.count(bin) != 0 && component.outputs[bin].count(silo) != 0) {
            Set(scale->second, std::min(kScaleFull, now + kFillPerStep));
        }
    }

    const auto other = otherComponents_.find(comp);
    if (other != otherComponents_.end()) {
        const std::string& name = other->second;
        switch (code) {
            case 1:
                Set(Input("I_" + name + "Running"), 1);
                break;
            case 0:
                Set(Input("I_" + name + "Running"), 0);
                break;
            case 12:
                Set(Input("I_" + name + "Up"), 1);
                Set(Input("I_" + name + "Down"), 0);
                break;
            case 14:
                Set(Input("I_" + name + "Up"), 0);
                Set(Input("I_" + name + "Down"), 1);
                break;
            case 13:
                Set(Input("I_" + name + "Open"), 1);
                break;
            case 11:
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
        text += (text.empty() ? "" : ", ") + component.name + " (" + std::to_string(number) + ")";
    }
    for (const auto& [number, name] : otherComponents_) {
        text += (text.empty() ? "" : ", ") + name + " (" + std::to_string(number) + ")";
    }
    return text.empty() ? "no components" : text;
}

}  // namespace vokrin_plant
