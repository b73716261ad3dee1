#include "vokrin_plant/watch_command.h"

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <optional>
#include <thread>

#include "platform/plant/plant_bus.h"
#include "vokrin_plant/option_parser.h"
#include "vokrin_plant/tool_output.h"

namespace vokrin_plant {
namespace {

using platform::PlantBus;
using Clock = std::chrono::steady_clock;

// A write still unpublished after this long belongs to a writer that died mid-write.
constexpr auto kStuckWrite = std::chrono::milliseconds(200);
// The segment is checked when the watcher has waited kCheckPeriod, every kCheckEvery lines
// while writes keep coming, and at the end; anything read that no sound bus could hold is
// damage as well. A check costs some ten microseconds, too much for every poll.
constexpr auto kCheckPeriod = std::chrono::milliseconds(10);
constexpr std::int64_t kCheckEvery = 256;
// How long the watcher sleeps when it has caught up with the writers.
constexpr auto kPollPeriod = std::chrono::microseconds(500);

// One run of `watch` over an attached bus. Each step returns the exit status when the watch
// ends there, or nothing when it goes on.
class Watcher {
public:
    Watcher(const ToolOutput& tool, PlantBus& bus, std::optional<std::int64_t> count,
            Clock::time_point deadline)
        : tool_(tool), bus_(bus), count_(count), deadline_(deadline) {}

    int Run();

private:
    // Prints write `next_`, which the ring still holds.
    std::optional<int> Print(const platform::BusWrite& write);
    // The ring has lapped the watcher: says how much was lost, goes on with the oldest write
    // that is still there.
    std::optional<int> SkipLapped();
    // Nothing new to print: checks the bus when due, ends at the deadline, skips a write stuck
    // unpublished, else sleeps a poll period.
    std::optional<int> Idle();
    int Finish();

    const ToolOutput& tool_;
    PlantBus& bus_;
    const std::optional<std::int64_t> count_;
    const Clock::time_point deadline_;
    platform::SequenceHistory history_;
    std::uint64_t next_ = 0;
    std::int64_t printed_ = 0;
    std::int64_t unchecked_ = 0;  // lines printed since the last check
    Clock::time_point checked_;
    Clock::time_point waitingSince_ = Clock::time_point::min();
    std::string name_;
};

int Watcher::Run() {
    if (tool_.Sound(bus_, &history_) != 0) {
        return 1;
    }
    next_ = bus_.NextSequence();
    checked_ = Clock::now();
    while (!count_ || printed_ < *count_) {
        if (unchecked_ >= kCheckEvery) {
            unchecked_ = 0;
            if (tool_.Sound(bus_, &history_) != 0) {
                return 1;
            }
        }
        platform::BusWrite write;
        const platform::RingRead result = bus_.ReadWrite(next_, &write);
        const std::optional<int> end = result == platform::RingRead::Ok            ? Print(write)
                                       : result == platform::RingRead::Overwritten ? SkipLapped()
                                                                                   : Idle();
        if (end) {
            return *end;
        }
    }
    return Finish();
}

std::optional<int> Watcher::Print(const platform::BusWrite& write) {
    platform::VariableWidth width = platform::VariableWidth::UInt8;
    if (bus_.DescribeSlot(write.identifier, &name_, &width) != platform::BusStatus::Ok ||
        !PlantBus::FitsWidth(width, write.value)) {
        // A write names only a variable it could be made to, with a value that fits.
        return tool_.Damaged(bus_, &history_,
                             "write " + std::to_string(write.sequence) + " names identifier " +
                                 std::to_string(write.identifier) + " with value " +
                                 std::to_string(write.value) + ", which no variable can hold");
    }
    std::fprintf(tool_.out(), "%" PRIu64 " %" PRId64 " %" PRId32 " %s %" PRId32 "\n",
                 write.sequence, write.timeUs, write.processId, name_.c_str(), write.value);
    ++printed_;
    ++unchecked_;
    ++next_;
    waitingSince_ = Clock::time_point::min();
    return std::nullopt;
}

std::optional<int> Watcher::SkipLapped() {
    // Only a sequence number beyond `next_` can lap the watcher, and one that grew faster than
    // writes can be made is damage (Sound checks that), so the count printed is always true.
    if (tool_.Sound(bus_, &history_) != 0) {
        return 1;
    }
    // A later write in the entry of write `next_` has a sequence number a whole ring further on
    // at least.
    const std::uint64_t newest = bus_.NextSequence();
    if (newest <= next_ + PlantBus::kRingSize) {
        return tool_.Damaged(bus_, &history_,
                             "the ring entry of write " + std::to_string(next_) +
                                 " holds a later one, yet the sequence number is only " +
                                 std::to_string(newest));
    }
    const std::uint64_t oldest =
        newest > PlantBus::kRingSize ? newest - PlantBus::kRingSize + 1 : 1;
    const std::uint64_t resume = oldest > next_ ? oldest : next_ + 1;
    std::fprintf(tool_.out(), "# missed %" PRIu64 " writes\n", resume - next_);
    next_ = resume;
    return std::nullopt;
}

std::optional<int> Watcher::Idle() {
    std::fflush(tool_.out());
    const auto now = Clock::now();
    if (now >= deadline_ || now - checked_ >= kCheckPeriod) {
        unchecked_ = 0;
        checked_ = now;
        if (tool_.Sound(bus_, &history_) != 0) {
            return 1;
        }
    }
    if (now >= deadline_) {
        return Finish();
    }
    if (next_ < bus_.NextSequence()) {
        // Handed out but not yet published.
        if (waitingSince_ == Clock::time_point::min()) {
            waitingSince_ = now;
        } else if (now - waitingSince_ > kStuckWrite) {
            std::fprintf(tool_.out(), "# missed 1 writes\n");
            ++next_;
            waitingSince_ = Clock::time_point::min();
            return std::nullopt;
        }
    }
    std::this_thread::sleep_for(kPollPeriod);
    return std::nullopt;
}

int Watcher::Finish() {
    std::fflush(tool_.out());
    return tool_.Sound(bus_, &history_);
}

}  // namespace

int WatchCommand(const ToolOutput& tool, const std::vector<std::string>& args) {
    std::optional<std::int64_t> count;
    std::optional<double> timeout;
    std::string error;
    if (!OptionParser("usage: vokrin-plant watch [--count N] [--timeout SECONDS]")
             .Count("--count", &count)
             .Seconds("--timeout", false, &timeout)
             .Parse(args, &error)) {
        return tool.UsageError(error);
    }
    auto bus = tool.AttachBus();
    if (!bus) {
        return 1;
    }
    const auto deadline = timeout ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(*timeout))
                                  : Clock::time_point::max();
    return Watcher(tool, *bus, count, deadline).Run();
}

}  // namespace vokrin_plant
