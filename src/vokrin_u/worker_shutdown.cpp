#include "vokrin_u/worker_shutdown.h"

#include <string>
#include <vector>

#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;

// A worker as shutdown sees it: where the panel refers to it, and its name in the log.
struct WorkerSlot {
    WorkerThread** slot;
    std::string name;
};

std::vector<WorkerSlot> GridSlots(Grid<WorkerThread>& grid, const char* name) {
    std::vector<WorkerSlot> entries;
    for (int x = 0; x <= MAXX; ++x) {
        for (int y = 0; y <= MAXY; ++y) {
            entries.push_back(
                {&grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)],
                 std::string(name) + "[" + std::to_string(x) + "," + std::to_string(y) + "]"});
        }
    }
    return entries;
}

template <std::size_t N>
std::vector<WorkerSlot> ArraySlots(std::array<WorkerThread*, N>& array, const char* name) {
    std::vector<WorkerSlot> entries;
    for (std::size_t n = 1; n < N; ++n) {  // entry 0 is never used
        entries.push_back({&array[n], std::string(name) + "[" + std::to_string(n) + "]"});
    }
    return entries;
}

// One kind of worker in the order shutdown stops them. Each worker is asked to stop and logged
// as NAME.Terminate; one that has not finished at once is logged with `notTerminated` and keeps
// its entry (it is joined later). A kind without `notTerminated` is only asked to stop: a
// read-out thread says itself when it ends. `summary`, when set, closes a group of kinds with the
// running verdict: "1" while every worker asked so far had finished at once.
struct WorkerKind {
    std::vector<WorkerSlot> entries;
    const char* notTerminated;
    const char* summary;
};

std::vector<WorkerKind> WorkerKinds() {
    constexpr const char* kKeysNot = " # Not Terminated";
    constexpr const char* kOthersNot = " #Not Terminated";
    std::vector<WorkerKind> kinds;
    kinds.push_back({GridSlots(TestSiloKeys, " TestSiloKeys"), kKeysNot, nullptr});
    kinds.push_back({GridSlots(TestBinKeys, " TestBinKeys"), kKeysNot, nullptr});
    kinds.push_back({GridSlots(TestBinFlushKeys, " TestBinFlushKeys"), kKeysNot, nullptr});
    kinds.push_back({GridSlots(UniversalKeys, " UniversalKeys"), kKeysNot, "Keys Terminated "});
    kinds.push_back({ArraySlots(TestLed, " TestLED"), kOthersNot, "LED Terminated "});
    kinds.push_back({{{&PanelFocus, " PanelFocus"}}, kOthersNot, "PanelFocus Terminated "});
    kinds.push_back({ArraySlots(ThreadMeasure, " ThreadMeasure"), nullptr, nullptr});
    return kinds;
}

}  // namespace

void TerminateWorkers() {
    bool UKonceno = true;
    for (const WorkerKind& kind : WorkerKinds()) {
        for (const auto& [slot, name] : kind.entries) {
            WorkerThread*& worker = *slot;
            if (worker == nullptr) {
                continue;
            }
            worker->Terminate();
            if (kind.notTerminated == nullptr) {
                continue;
            }
            LogWrite(name + ".Terminate");
            if (worker->Finished()) {
                worker = nullptr;
            } else {
                UKonceno = false;
                LogWrite(kind.notTerminated);
            }
        }
        if (kind.summary != nullptr) {
            LogWrite(std::string(kind.summary) + (UKonceno ? "1" : "0"));
        }
    }
}

}  // namespace vokrin_u
