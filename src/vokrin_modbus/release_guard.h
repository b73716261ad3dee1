#pragma once

// What the Modbus link owes the controller after the program's command writes, so that a release
// always ends what a press started, whatever single fault hits it.
//
// The command variables are M_Component, M_Bin and M_Silo (indices 0, 1, 2). A non-zero write to
// one of them is part of a command, a write of 0 part of a release. The guard is told of every
// such write and how it ended, and answers what the link must do next:
//  - A failed write to a command variable (a release that did not arrive whole, or a command
//    that may have arrived in part) means the link can no longer vouch that the controller holds
//    no command of the program's. From that moment the heartbeat's counter stands still for
//    kStandStillPeriods periods: the controller's watchdog (three periods) drops the command,
//    however soon the connection comes back and whatever Timeout is. Then the counter moves
//    again and the link sends the zeros itself, until all three are acknowledged; a failure
//    there starts another stand-still.
//  - While that release is owed, a command (a non-zero write) is refused: it is never sent, so
//    nothing the operator did after the failure can arrive and then be dropped, and nothing that
//    failed is sent later.
//  - The orderly end (0 in the heartbeat register) may be written only when no command may
//    stand: the last release was acknowledged whole after the last command.
//
// Pure and not thread-safe: the link calls it under the lock of its connection. Times are
// platform::MonotonicMicroseconds().

#include <cstddef>
#include <cstdint>

namespace vokrin_modbus {

class ReleaseGuard {
public:
    // Three periods for the controller's watchdog, one more for its own polling and the
    // network's jitter.
    static constexpr std::int64_t kStandStillPeriods = 4;
    static constexpr std::size_t kCommandVariables = 3;

    // How a write ended.
    enum class Outcome {
        Acknowledged,  // the controller answered that it wrote it
        Refused,       // the controller answered an exception: not written
        NotSent,       // no connection, or the link refused it: nothing went out
        Failed,        // sent, with no valid answer: the controller may or may not have it
    };

    // `heartbeatPeriodUs` 0: no heartbeat; then there is no stand-still, only the zeros sent
    // again at the link's next chance.
    explicit ReleaseGuard(std::int64_t heartbeatPeriodUs);

    // Whether a write of `value` to a command variable may go out now: false for a command while
    // a release is owed. A release may always go out: it is the safe direction.
    bool MaySend(std::uint16_t value) const;
    // The program's write of `value` to command variable `variable` (0, 1 or 2) ended with
    // `outcome` at `nowUs`.
    void Written(std::size_t variable, std::uint16_t value, Outcome outcome, std::int64_t nowUs);
    // The link's own zeros to all three, sent after the counter moved: all acknowledged or not.
    void Resent(bool acknowledged, std::int64_t nowUs);

    // Whether the counter must stand still at `nowUs`.
    bool StandingStill(std::int64_t nowUs) const { return nowUs < stillUntilUs_; }
    // Whether the link still owes the controller the zeros.
    bool ReleaseOwed() const { return owed_; }
    // Whether the orderly end may be written: no command of the program's may stand.
    bool MayEndInOrder() const { return !owed_ && !mayStand_; }

private:
    void Fail(std::int64_t nowUs);

    const std::int64_t standStillUs_;
    bool mayStand_ = false;           // a non-zero value went out since the last whole release
    unsigned zerosAcknowledged_ = 0;  // the variables whose 0 was acknowledged since then
    bool owed_ = false;
    std::int64_t stillUntilUs_ = 0;
};

}  // namespace vokrin_modbus
