#pragma once

// A small model of a batching plant that answers the panel's command writes on the plant bus,
// so that the demo behaves like a plant. It reads the plant directory's configuration (the
// layout file for component names and numbers, the base file for signal numbers) and then, every
// 100 ms, looks at the command variables M_Component, M_Bin and M_Silo:
//  - components 1 to 4 (aggregate, cement, water, admixture), while a command is held:
//      silo code s or s + 32: the output "O_<code><s>intoBin<bin>" is on and the bin's scale
//      (its analog input) fills;
//      10 (flush) or 14 (open the bin): the scale empties;
//  - any other component, by its name N in the layout file's "NumComponent":
//      1 start / 0 stop: input "I_<N>Running" on / off;
//      12 up / 14 down: "I_<N>Up" on and "I_<N>Down" off, or the reverse;
//      13 open / 11 close: "I_<N>Open" on / off.
// It keeps the PC-status input "I_PC" on, and "G_Operation" at 2 (manual operation) or, given
// an operation cycle, at 0 (automatic operation) for the cycle's automatic steps, then at 2 for
// its manual steps, and so on from the first step after the cycle was set. The cycle counts
// plant steps, not wall-clock time, so that a run of steps always gives the same sequence.
//
// It models only what the panel can command: bins 1 to 255 (M_Bin is one byte, 0 selects none)
// and silos 1 to 12 (a selector switch has twelve positions); larger counts in the base file
// stop there. Binary signals are numbered 0 to 999 ("DI_nnn", "DO_nnn") and analog inputs 0 to
// 99 ("AI_nn"); a number outside that names no signal and is skipped, as is 255, the base file's
// "not connected".

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class PlantBus;
}

namespace vokrin_plant {

class PlantSimulator {
public:
    // Reads the configuration of the plant in `directory`. Returns null with the reason in
    // `*error` when its main configuration or layout file is missing.
    static std::unique_ptr<PlantSimulator> Load(const std::string& directory,
                                                platform::PlantBus& bus, std::string* error);

    // Plant time per step; the caller steps at this pace.
    static constexpr std::chrono::milliseconds kStepPeriod{100};

    // The most bins and silos per bin the model follows, and the signal numbers it accepts.
    static constexpr int kMaxBins = 255;
    static constexpr int kMaxSilos = 12;
    static constexpr int kMaxBinarySignal = 999;
    static constexpr int kMaxAnalogSignal = 99;

    // Automatic and manual operation in turn, each for a number of steps.
    struct OperationCycle {
        std::int64_t automaticSteps = 1;
        std::int64_t manualSteps = 1;
    };

    // The whole number of steps nearest to `seconds` of plant time, at least 1 (`seconds` > 0).
    static std::int64_t StepsFor(double seconds);

    // Starts the operation cycle with its automatic part at the next step; both counts are at
    // least 1. Without a cycle the model stays in manual operation.
    void SetOperationCycle(OperationCycle cycle);

    // One step of the model (kStepPeriod of plant time).
    void Step();

    // What the model knows, for its start-up message.
    std::string Summary() const;

private:
    struct Component {
        std::string name;
        std::string shortCode;
        std::map<int, std::map<int, std::int32_t>> outputs;  // bin -> silo -> identifier
        std::map<int, std::int32_t> scales;                  // bin -> analog input identifier
    };

    explicit PlantSimulator(platform::PlantBus& bus) : bus_(bus) {}
    std::int32_t Resolve(const std::string& name);
    void Set(std::int32_t ident, std::int32_t value);
    std::int32_t Get(std::int32_t ident);
    std::int32_t Input(const std::string& key) const;

    platform::PlantBus& bus_;
    std::map<int, Component> components_;         // by component number 1..4
    std::map<int, std::string> otherComponents_;  // by number: belt, skip, mixer ...
    std::map<std::string, std::int32_t> inputs_;  // base key ("I_BeltRunning") -> identifier
    std::int32_t comp_ = 0, bin_ = 0, silo_ = 0, operation_ = 0, pcStatus_ = 0;
    std::optional<OperationCycle> cycle_;
    std::int64_t cycleStep_ = 0;  // steps taken in the current cycle, 0 to its length - 1
};

}  // namespace vokrin_plant
