/*
 * Replays scripted writes through a new ReleaseGuard for each table row, then compares its answers
 * on owed zeros, the orderly end, further sending and the stand-still. Rows are vectors of Event,
 * chained from Write, Resend and Command. The replay asks MaySend before a program's write and
 * then reports the outcome through Written, or through Resent for the link's own zeros. Times are
 * plain numbers carried by the events, so the test itself never sleeps.
 */
#include "vokrin_modbus/release_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vokrin_modbus {
namespace {

using Outcome = ReleaseGuard::Outcome;
constexpr Outcome A = Outcome::Acknowledged;
constexpr Outcome X = Outcome::Refused;  // an exception answer
// What this outcome means depends on the value: the rows expect an unsent 2 with nothing standing
// to leave no debt, but an unsent 0 to leave one.
constexpr Outcome N = Outcome::NotSent;
constexpr Outcome F = Outcome::Failed;

constexpr std::int64_t kPeriod = 100'000;  // µs
// Counted from the last failure: a row whose failures come at 1000, 1001 and 1002 expects the end
// at 1002 + kStill.
constexpr std::int64_t kStill = ReleaseGuard::kStandStillPeriods * kPeriod;

// One thing the link tells the guard: a program's write (variable 0, 1, 2 of M_Component, M_Bin,
// M_Silo), or, with `variable` empty, the link's own zeros after the counter moved.
struct Event {
    std::optional<std::size_t> variable;
    std::uint16_t value = 0;
    Outcome outcome = A;
    std::int64_t atUs = 0;
};
// Acknowledged writes mostly keep time 0, even in rows where a failure at 1000 came before them.
// Those rows still expect 1000 + kStill, so the time of an acknowledged write must not move the
// end of the stand-still.
Event Write(std::size_t variable, std::uint16_t value, Outcome outcome, std::int64_t atUs = 0) {
    return {variable, value, outcome, atUs};
}
// The outcome only carries a yes or no here: the replay passes on whether it equals A.
Event Resend(bool acknowledged, std::int64_t atUs) {
    return {std::nullopt, 0, acknowledged ? A : F, atUs};
}
// Command(0, 0, 0) is the release: the same three writes in the same order, with zeros.
std::vector<Event> Command(std::uint16_t c, std::uint16_t b, std::uint16_t s) {
    return {Write(0, c, A), Write(1, b, A), Write(2, s, A)};
}
std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReleaseGuard, AFailedCommandWriteOwesTheZerosAndHoldsTheCounterForTheWatchdog) {
    const struct {
        const char* what;
        // 0 stands for a link without a heartbeat.
        std::int64_t periodUs;
        std::vector<Event> events;
        bool owed;
        bool mayEnd;           // the orderly end may be written
        std::int64_t stillUs;  // the stand-still ends here (the failure itself: none)
    } cases[] = {
        {"a command and its release, acknowledged", kPeriod, Command(2, 3, 2) + Command(0, 0, 0),
         false, true, 0},
        {"a command not yet released", kPeriod, Command(2, 3, 2), false, false, 0},
        {"the release's first zero reset, the others without a connection", kPeriod,
         Command(2, 3, 2) +
             std::vector{Write(0, 0, F, 1000), Write(1, 0, N, 1001), Write(2, 0, N, 1002)},
         true, false, 1002 + kStill},
        {"the release's first zero refused with an exception", kPeriod,
         Command(2, 3, 2) + std::vector{Write(0, 0, X, 1000), Write(1, 0, A), Write(2, 0, A)}, true,
         false, 1000 + kStill},
        {"the release's last zero unanswered", kPeriod,
         Command(2, 3, 2) + std::vector{Write(0, 0, A), Write(1, 0, A), Write(2, 0, F, 7000)}, true,
         false, 7000 + kStill},
        {"a command whose second write failed may stand in part", kPeriod,
         std::vector{Write(0, 2, A), Write(1, 3, F, 500)}, true, false, 500 + kStill},
        {"a command refused at its first write", kPeriod, std::vector{Write(0, 2, X, 500)}, true,
         false, 500 + kStill},
        {"a command that could not go out at all leaves nothing standing", kPeriod,
         std::vector{Write(0, 2, N, 500)}, false, true, 0},
        {"a zero that fails with nothing sent before: an earlier run's command may stand", kPeriod,
         std::vector{Write(0, 0, N, 500)}, true, false, 500 + kStill},
        {"zeros before a new command do not count for it", kPeriod,
         Command(2, 3, 2) + std::vector{Write(0, 0, A), Write(1, 0, A)} + Command(2, 3, 3) +
             std::vector{Write(2, 0, A)},
         false, false, 0},
        {"the link's zeros acknowledged after the stand-still end the debt", kPeriod,
         Command(2, 3, 2) + std::vector{Write(0, 0, F, 1000), Resend(true, 1000 + kStill)}, false,
         true, 1000 + kStill},
        {"the link's zeros failing start another stand-still from that failure", kPeriod,
         Command(2, 3, 2) + std::vector{Write(0, 0, F, 1000), Resend(false, 9000 + kStill)}, true,
         false, 9000 + 2 * kStill},
        {"a second failure during the stand-still lengthens it", kPeriod,
         Command(2, 3, 2) + std::vector{Write(0, 0, F, 1000), Write(0, 0, N, 3000)}, true, false,
         3000 + kStill},
        {"without a heartbeat the zeros are owed, with no stand-still", 0,
         Command(2, 3, 2) + std::vector{Write(0, 0, F, 1000)}, true, false, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleaseGuard guard(c.periodUs);
        for (const Event& e : c.events) {
            if (e.variable) {
                // Also a check on the row itself: a non-zero write placed after a failure would be
                // refused here, and the fatal assertion would end the whole test, later rows
                // included.
                ASSERT_TRUE(guard.MaySend(e.value)) << "sent although refused";
                guard.Written(*e.variable, e.value, e.outcome, e.atUs);
            } else {
                guard.Resent(e.outcome == A, e.atUs);
            }
        }
        EXPECT_EQ(guard.ReleaseOwed(), c.owed);
        EXPECT_EQ(guard.MayEndInOrder(), c.mayEnd);
        // 3 stands for a non-zero value; only those are held back by the debt.
        EXPECT_EQ(guard.MaySend(3), !c.owed) << "a command while the zeros are owed";
        EXPECT_TRUE(guard.MaySend(0)) << "a release is always sent";
        // Rows with no stand-still have no last moment to probe. The row without a heartbeat gives
        // 1000, the time of its failure, to show below that nothing stands still even then.
        if (c.stillUs != 0 && c.periodUs != 0) {
            EXPECT_TRUE(guard.StandingStill(c.stillUs - 1));
        }
        // The end is exclusive: still standing one microsecond before it, no longer at it.
        EXPECT_FALSE(guard.StandingStill(c.stillUs));
    }
}

}  // namespace
}  // namespace vokrin_modbus
