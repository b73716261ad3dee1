/*
 * Prints the tool's error lines and turns the state of a plant bus into exit statuses. Sound,
 * Damaged and Kept go through Failure, so their status 1 comes with a printed line.
 */
#include "vokrin_plant/tool_output.h"

#include "platform/plant/plant_bus.h"

namespace vokrin_plant {

using platform::PlantBus;

int ToolOutput::UsageError(const std::string& message) const {
    std::fprintf(err_, "vokrin-plant: %s\n", message.c_str());
    return 2;
}

int ToolOutput::Failure(const std::string& message) const {
    std::fprintf(err_, "vokrin-plant: %s\n", message.c_str());
    return 1;
}

std::unique_ptr<PlantBus> ToolOutput::AttachBus() const {
    std::string error;
    auto bus = PlantBus::Attach(PlantBus::SegmentName(), &error);
    if (!bus) {
        std::fprintf(err_, "vokrin-plant: %s\n", error.c_str());
    }
    return bus;
}

int ToolOutput::Sound(const PlantBus& bus, platform::SequenceHistory* history) const {
    const std::string problem = bus.Problem(history);
    return problem.empty() ? 0 : Failure(problem);
}

int ToolOutput::Damaged(const PlantBus& bus, platform::SequenceHistory* history,
                        const std::string& what) const {
    // Pushes out the lines already printed, so that they come before the error when both streams
    // end in the same place.
    std::fflush(out_);
    // The bus's own account goes first; `what` is only used when the bus finds nothing wrong with
    // itself.
    const std::string problem = bus.Problem(history);
    return Failure(problem.empty() ? bus.DamageText(what) : problem);
}

int ToolOutput::Kept(const PlantBus& bus, const std::string& what) const {
    // Data is lost only when both hold: this program created the bus, and a bus ends with its last
    // holder.
    if (!bus.Created() || PlantBus::OutlivesItsHolders()) {
        return 0;
    }
    return Failure("nobody held the plant bus " + bus.name() + " open, so " + what +
                   " ended with this program; start 'vokrin-plant serve' (or the panel) first");
}

}  // namespace vokrin_plant
