// Shared-memory segments spoiled under their mappings: shrunk (the SIGBUS guard), removed,
// replaced.

#include "platform/os/shared_memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using platform::SharedMemory;
using vokrin_test::ResizeSegment;
using vokrin_test::ScopedBus;

constexpr std::size_t kSize = 64 * 1024;

std::unique_ptr<SharedMemory> Open(const std::string& name, std::size_t size = kSize) {
    bool created = false;
    std::string error;
    auto memory = SharedMemory::CreateOrOpen(name, size, &created, &error);
    EXPECT_NE(memory, nullptr) << error;
    return memory;
}

// Reads a byte the way any user of the mapping does, without the compiler keeping it in mind.
unsigned char ByteAt(const SharedMemory& memory, std::size_t offset) {
    return static_cast<volatile unsigned char*>(memory.data())[offset];
}

TEST(SharedMemoryGuard, AShrunkSegmentFaultsTheMappingToZeroesInsteadOfCrashing) {
    const struct {
        const char* what;
        std::size_t size;
    } cases[] = {
        {"emptied", 0},
        {"cut to 100 bytes: the first page stays", 100},
        {"cut by one page", kSize - 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        auto touched = Open(scoped.name());
        auto other = Open(scoped.name());
        ASSERT_TRUE(touched && other);
        std::memset(touched->data(), 0x5a, kSize);
        ASSERT_EQ(ByteAt(*other, kSize - 1), 0x5a);

        ResizeSegment(scoped.name(), c.size);
        EXPECT_FALSE(touched->Faulted());
        EXPECT_EQ(ByteAt(*touched, kSize - 1), 0) << "a page past the new end was read";
        EXPECT_TRUE(touched->Faulted());
        // The whole mapping was replaced, the pages that were still there included ...
        EXPECT_EQ(ByteAt(*touched, 0), 0);
        // ... and takes writes without reaching the segment.
        static_cast<volatile unsigned char*>(touched->data())[kSize - 1] = 7;
        EXPECT_EQ(ByteAt(*touched, kSize - 1), 7);

        // The other mapping is its own: untouched, it has not faulted.
        EXPECT_FALSE(other->Faulted());
        if (c.size > 0) {
            EXPECT_EQ(ByteAt(*other, 0), 0x5a);
        }
        EXPECT_EQ(ByteAt(*other, kSize - 1), 0);
        EXPECT_TRUE(other->Faulted());

        const platform::SegmentState state = touched->Inspect();
        EXPECT_EQ(state.size, static_cast<std::uint64_t>(c.size));
        EXPECT_TRUE(state.faulted);
        EXPECT_FALSE(state.removed);
        EXPECT_FALSE(state.replaced);
    }
}

TEST(SharedMemoryGuard, ThreadsFaultingAtOnceAllCarryOn) {
    constexpr int kThreads = 4;
    ScopedBus scoped;
    auto memory = Open(scoped.name());
    ASSERT_NE(memory, nullptr);
    std::memset(memory->data(), 1, kSize);
    std::atomic<int> reading{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            reading.fetch_add(1);
            // Sweeps the mapping until the guard has replaced it; every sweep reads pages that
            // vanish once the segment is shrunk.
            do {
                for (std::size_t offset = 0; offset < kSize; offset += 512) {
                    (void)ByteAt(*memory, offset);
                }
            } while (!memory->Faulted());
        });
    }
    ASSERT_TRUE(vokrin_test::WaitUntil([&] { return reading.load() == kThreads; },
                                       std::chrono::seconds(60)));
    ResizeSegment(scoped.name(), 0);
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_TRUE(memory->Faulted());
    EXPECT_EQ(memory->Inspect().size, 0u);
}

// A bus error that is not the guard's goes to the handler that was there before it: the
// default action, or under a sanitizer its report (after which it ends the process its way).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const auto kForeignBusError = [](int status) {
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
};
constexpr const char* kForeignReport = "Sanitizer: BUS";
#else
const auto kForeignBusError = ::testing::KilledBySignal(SIGBUS);
constexpr const char* kForeignReport = "";
#endif

TEST(SharedMemoryGuardDeathTest, ABusErrorOutsideAGuardedMappingStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedBus scoped;
    // The guard is installed before each fault, by a guarded mapping of the child's own; its
    // name goes at once, for the child ends without cleaning up.
    const auto guardedMapping = [&scoped] {
        auto memory = Open(scoped.name());
        bool existed = false;
        std::string error;
        SharedMemory::Remove(scoped.name(), &existed, &error);
        return memory;
    };
    EXPECT_EXIT(
        {
            auto guarded = guardedMapping();
            // Memory of its own that no guard knows of, shrunk under its mapping.
            const int fd = ::memfd_create("unguarded", MFD_CLOEXEC);
            if (fd < 0 || ::ftruncate(fd, 8192) != 0) {
                _exit(3);
            }
            void* data = ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (data == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
                _exit(4);
            }
            static_cast<volatile char*>(data)[4096] = 1;
            _exit(0);
        },
        kForeignBusError, kForeignReport);
    EXPECT_EXIT(
        {
            auto guarded = guardedMapping();
            ::raise(SIGBUS);
            _exit(0);
        },
        kForeignBusError, kForeignReport);
}

TEST(SharedMemoryInspect, TellsARemovedSegmentFromAReplacedOne) {
    enum class Done { Nothing, Removed, Replaced };
    for (const Done done : {Done::Nothing, Done::Removed, Done::Replaced}) {
        SCOPED_TRACE(static_cast<int>(done));
        ScopedBus scoped;
        auto memory = Open(scoped.name());
        ASSERT_NE(memory, nullptr);
        std::unique_ptr<SharedMemory> successor;
        if (done != Done::Nothing) {
            bool existed = false;
            std::string error;
            ASSERT_TRUE(SharedMemory::Remove(scoped.name(), &existed, &error)) << error;
        }
        if (done == Done::Replaced) {
            successor = Open(scoped.name(), 2 * kSize);
            ASSERT_NE(successor, nullptr);
        }
        const platform::SegmentState state = memory->Inspect();
        EXPECT_EQ(state.size, kSize);
        EXPECT_EQ(state.removed, done != Done::Nothing);
        EXPECT_EQ(state.replaced, done == Done::Replaced);
        EXPECT_FALSE(state.faulted);
        if (successor) {
            EXPECT_FALSE(successor->Inspect().removed);
        }
    }
}

TEST(SharedMemoryGuard, MappingsBeyondTheLimitAreRefusedAndReleasedEntriesReused) {
    ScopedBus scoped;
    std::vector<std::unique_ptr<SharedMemory>> held;
    for (int i = 0; i < SharedMemory::kMaxMappings; ++i) {
        held.push_back(Open(scoped.name(), 4096));
        ASSERT_NE(held.back(), nullptr) << i;
    }
    bool created = false;
    std::string error;
    EXPECT_EQ(SharedMemory::CreateOrOpen(scoped.name(), 4096, &created, &error), nullptr);
    EXPECT_NE(error.find("too many"), std::string::npos) << error;

    held.pop_back();
    for (int i = 0; i < 2 * SharedMemory::kMaxMappings; ++i) {
        auto again = Open(scoped.name(), 4096);
        ASSERT_NE(again, nullptr) << i;
    }
    // Every mapping still guarded: one fault each, all carried on.
    ResizeSegment(scoped.name(), 0);
    for (const auto& memory : held) {
        EXPECT_EQ(ByteAt(*memory, 0), 0);
        EXPECT_TRUE(memory->Faulted());
    }
}

}  // namespace
