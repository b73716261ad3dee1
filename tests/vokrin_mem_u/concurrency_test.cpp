// Many threads logging and commanding at once, as the panel's polling threads do.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "command_variables.h"
#include "platform/plant/plant_bus.h"
#include "platform/plant/plant_library.h"
#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

using vokrin_test::ReadFile;
using vokrin_test::SplitLines;

// The regex wants an error count of 0 at the start of each line, so a write that failed under
// contention shows in the lines after it as well as in the total of 8 * 400 = 3,200.
TEST(LogWriteConcurrency, EveryLineArrivesWholeAndInOrderPerThread) {
    vokrin_test::TempDir dir;
    LogFileName = dir / "vokrin.log";
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    const std::string padding(300, 'x');  // long lines make a torn write likelier to show
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run; padding may be shared by
        // reference because it is not modified and outlives the join below.
        threads.emplace_back([t, &padding] {
            for (int n = 0; n < kLines; ++n) {
                LogWrite("thread " + std::to_string(t) + " line " + std::to_string(n) + " " +
                         padding);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string log = ReadFile(LogFileName);
    const auto lines = SplitLines(log);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    const std::regex shape("0  \\d\\d:\\d\\d:\\d\\d\\.\\d{3} - thread (\\d+) line (\\d+) x{300}");
    std::map<int, int> next;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int thread = std::stoi(m[1]);
        // A thread's first lookup in the map creates a 0, so its lines must count 0, 1, 2 and so
        // on. Lines of different threads may mix freely.
        EXPECT_EQ(std::stoi(m[2]), next[thread]++) << "thread " << thread;
    }
    EXPECT_EQ(Chyba.load(), 0);
    // Every line ends in CR LF, none in a bare LF.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\r'), kThreads * kLines);
}

TEST(WriteVOConcurrency, TheThreeWritesOfACommandAreNeverInterleaved) {
    vokrin_test::ScopedBus busName;
    std::string error;
    ASSERT_TRUE(platform::SelectPlantLibrary("", &error));
    ASSERT_EQ(platform::LibShOpen(), 0);
    ResolveCommandVariables();
    auto bus = vokrin_test::AttachBus(busName.name());
    ASSERT_TRUE(bus);
    // Taken before the threads start, so that the check below begins at the first command's write.
    const std::uint64_t first = bus->NextSequence();

    constexpr int kThreads = 4;
    constexpr int kCommands = 300;  // 3,600 writes: the ring keeps all of them
    static_assert(kThreads * kCommands * 3 < platform::PlantBus::kRingSize);
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread sends its own number as all three values, starting from 1. A triple of
            // 2, 3, 2 would thus show thread 3 writing in the middle of thread 2's command.
            const auto v = static_cast<std::uint8_t>(t);
            for (int n = 0; n < kCommands; ++n) {
                EXPECT_EQ(WriteVO(v, v, v), 0);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }

    const std::int32_t idents[] = {VO_CompIdent.load(), VO_BinIdent.load(), VO_SiloIdent.load()};
    const std::uint64_t end = bus->NextSequence();
    // Exactly 3,600 writes must lie in between. One more or one less would shift the groups of
    // three that the loop steps through.
    ASSERT_EQ(end - first, static_cast<std::uint64_t>(kThreads * kCommands * 3));
    for (std::uint64_t seq = first; seq < end; seq += 3) {
        platform::BusWrite w[3];
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(bus->ReadWrite(seq + static_cast<std::uint64_t>(i), &w[i]),
                      platform::RingRead::Ok);
            // Within a command the order is fixed as well: VO_CompIdent, VO_BinIdent,
            // VO_SiloIdent.
            EXPECT_EQ(w[i].identifier, idents[i])
                << "write " << seq + static_cast<std::uint64_t>(i);
        }
        EXPECT_EQ(w[1].value, w[0].value) << "command starting at " << seq;
        EXPECT_EQ(w[2].value, w[0].value) << "command starting at " << seq;
    }
    platform::LibShClose();
}

}  // namespace
}  // namespace vokrin_mem_u
