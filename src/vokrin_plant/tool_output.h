#pragma once

// Where every command of `vokrin-plant` writes: its output, and its errors as one line
// "vokrin-plant: MESSAGE" on the error stream, with the exit status that goes with each.

#include <cstdio>
#include <memory>
#include <string>

namespace platform {
class PlantBus;
struct SequenceHistory;
}  // namespace platform

namespace vokrin_plant {

class ToolOutput {
public:
    ToolOutput(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    std::FILE* out() const { return out_; }
    std::FILE* err() const { return err_; }

    // Prints `message` as the error line; returns 2, the status of a usage error.
    int UsageError(const std::string& message) const;
    // Prints `message` as the error line; returns 1, the status of any other error.
    int Failure(const std::string& message) const;

    // Attaches to (or creates) the bus VOKRIN_PLANT_BUS names; null after printing the reason.
    std::unique_ptr<platform::PlantBus> AttachBus() const;
    // 0 while the bus is sound (PlantBus::Problem), else prints the problem and returns 1.
    int Sound(const platform::PlantBus& bus, platform::SequenceHistory* history = nullptr) const;
    // Prints the bus's problem, or when it finds none `what` as damage; returns 1.
    int Damaged(const platform::PlantBus& bus, platform::SequenceHistory* history,
                const std::string& what) const;
    // 0 when what this program wrote to `bus` outlasts it; else says that `what` is lost and
    // returns 1 (a bus this program created, where a bus ends with its last holder).
    int Kept(const platform::PlantBus& bus, const std::string& what) const;

private:
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace vokrin_plant
