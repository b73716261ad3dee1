// The plant bus used by several threads at once, each with an attachment of its own as separate
// processes have.

#include "platform/plant/plant_bus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace vokrin_test {
namespace {

using platform::BusStatus;
using platform::BusWrite;
using platform::PlantBus;
using platform::RingRead;

// Lets four threads, each with its own attachment to one segment, collide on purpose: first on
// writes to one variable, then on creating the same name. The main thread paces both tests with
// two counters: raising `round` releases the workers, and `finished` tells it when all of them are
// through. The per-round check of the shared variable therefore runs while no worker writes. The
// identifiers are compared only after the threads have been joined.
TEST(PlantBusConcurrency, LastValueIsTheLastRingWriteWhenThreadsShareAVariable) {
    // Many short rounds in which every thread writes the shared variable at the same moment:
    // the writes that race are each round's last ones, which decide the value left behind.
    constexpr int kThreads = 4;
    constexpr int kWritesEach = 2;
    constexpr int kRounds = 2000;  // kRounds * kThreads * kWritesEach distinct 16-bit values
    ScopedBus scoped;
    std::vector<std::unique_ptr<PlantBus>> buses;
    for (int t = 0; t < kThreads; ++t) {
        buses.push_back(AttachBus(scoped.name()));
        ASSERT_NE(buses.back(), nullptr);
    }
    const std::int32_t ident = buses[0]->FindOrCreate("AI_Shared");
    ASSERT_NE(ident, 0);

    // Starts below the first round, so no worker gets past its wait before the main thread stores
    // 0.
    std::atomic<int> round{-1};
    std::atomic<int> finished{0};  // thread-rounds completed, over all rounds
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            PlantBus& bus = *buses[static_cast<std::size_t>(t)];
            for (int r = 0; r < kRounds; ++r) {
                while (round.load(std::memory_order_acquire) < r) {
                    std::this_thread::yield();
                }
                for (int k = 0; k < kWritesEach; ++k) {
                    // Numbers every write differently: r = 3, t = 2, k = 1 gives (12 + 2) * 2 + 1
                    // = 29. The highest is 15999, so the remainder by 32768 changes nothing and a
                    // stale value cannot pass for the right one.
                    const int value = ((r * kThreads) + t) * kWritesEach + k;
                    EXPECT_EQ(bus.Write(ident, value % 32768), BusStatus::Ok);
                }
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    // Mismatches are counted, not asserted: an ASSERT would return while the workers are still
    // joinable, and destroying a joinable std::thread ends the process.
    int wrong = 0;
    std::string first;
    for (int r = 0; r < kRounds; ++r) {
        round.store(r, std::memory_order_release);
        // The count is never reset, so after round 2 it has to reach 3 * 4 = 12.
        while (finished.load(std::memory_order_acquire) < (r + 1) * kThreads) {
            std::this_thread::yield();
        }
        BusWrite last;
        // No thread writes -1, so a read that left it alone cannot match by chance.
        std::int32_t value = -1;
        // With the workers idle, the number before the next one belongs to the latest write. The
        // ring is read through one attachment and the value through another, so both must see the
        // same segment state.
        if (buses[0]->ReadWrite(buses[0]->NextSequence() - 1, &last) != RingRead::Ok ||
            last.identifier != ident || buses[1]->Read(ident, &value) != BusStatus::Ok ||
            value != last.value) {
            if (wrong++ == 0) {
                first = "round " + std::to_string(r) + ": value " + std::to_string(value) +
                        ", last write " + std::to_string(last.sequence) + " of " +
                        std::to_string(last.value);
            }
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0) << "first: " << first;
}

TEST(PlantBusConcurrency, RacingCreatorsAgreeOnOneIdentifierPerName) {
    // Round by round, every thread creates the same new name at the same moment.
    constexpr int kThreads = 4;
    constexpr int kNames = 500;
    ScopedBus scoped;
    std::vector<std::unique_ptr<PlantBus>> buses;
    for (int t = 0; t < kThreads; ++t) {
        buses.push_back(AttachBus(scoped.name()));
        ASSERT_NE(buses.back(), nullptr);
    }
    // Sized in advance, with a row for each thread: no two threads write the same element, so no
    // lock is needed.
    std::vector<std::vector<std::int32_t>> seen(kThreads, std::vector<std::int32_t>(kNames));
    std::atomic<int> round{-1};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto thread = static_cast<std::size_t>(t);
            for (int n = 0; n < kNames; ++n) {
                while (round.load(std::memory_order_acquire) < n) {
                    std::this_thread::yield();
                }
                seen[thread][static_cast<std::size_t>(n)] =
                    buses[thread]->FindOrCreate("N_" + std::to_string(n));
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }
    for (int n = 0; n < kNames; ++n) {
        round.store(n, std::memory_order_release);
        while (finished.load(std::memory_order_acquire) < (n + 1) * kThreads) {
            std::this_thread::yield();
        }
    }
    for (auto& thread : threads) {
        thread.join();
    }

    // A new attachment has taken no part in the race, so its answers cannot rest on anything the
    // racing ones keep in their own objects.
    auto fresh = AttachBus(scoped.name());
    ASSERT_NE(fresh, nullptr);
    std::set<std::int32_t> distinct;
    for (int n = 0; n < kNames; ++n) {
        const std::string name = "N_" + std::to_string(n);
        const std::int32_t ident = seen[0][static_cast<std::size_t>(n)];
        // Checked before the comparison, since threads that all failed would agree on 0.
        ASSERT_NE(ident, 0) << name;
        for (int t = 1; t < kThreads; ++t) {
            ASSERT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(n)], ident)
                << name << " in thread " << t;
        }
        EXPECT_EQ(fresh->Find(name), ident) << name;
        std::string described;
        ASSERT_TRUE(fresh->Describe(ident, &described, nullptr)) << name;
        EXPECT_EQ(described, name);
        distinct.insert(ident);
    }
    // Two names sharing an identifier would leave fewer than 500 in the set.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kNames));
    // Slots lost to a race are never described, so the table lists each name once.
    int described = 0;
    // Walks every reserved slot, as the count may exceed the 500 names when races have cost slots.
    for (std::int32_t ident = 1; ident <= fresh->VariableCount(); ++ident) {
        described += fresh->Describe(ident, nullptr, nullptr) ? 1 : 0;
    }
    EXPECT_EQ(described, kNames);
}

}  // namespace
}  // namespace vokrin_test
