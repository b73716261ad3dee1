#include "vokrin_modbus/release_guard.h"

#include <algorithm>

namespace vokrin_modbus {
namespace {

constexpr unsigned kAllZeros = (1u << ReleaseGuard::kCommandVariables) - 1;

}  // namespace

ReleaseGuard::ReleaseGuard(std::int64_t heartbeatPeriodUs)
    : standStillUs_(kStandStillPeriods * heartbeatPeriodUs) {}

bool ReleaseGuard::MaySend(std::uint16_t value) const {
    return value == 0 || !owed_;
}

void ReleaseGuard::Written(std::size_t variable, std::uint16_t value, Outcome outcome,
                           std::int64_t nowUs) {
    if (value != 0) {
        if (outcome != Outcome::NotSent) {
            mayStand_ = true;
            zerosAcknowledged_ = 0;
        }
        // A command that failed before anything of it went out leaves nothing standing.
        if (outcome != Outcome::Acknowledged && mayStand_) {
            Fail(nowUs);
        }
        return;
    }
    if (outcome != Outcome::Acknowledged) {
        // Even with nothing known to stand: a command of an earlier run may.
        Fail(nowUs);
        return;
    }
    zerosAcknowledged_ |= 1u << std::min(variable, kCommandVariables - 1);
    if (zerosAcknowledged_ == kAllZeros) {
        mayStand_ = false;
    }
}

void ReleaseGuard::Resent(bool acknowledged, std::int64_t nowUs) {
    if (!acknowledged) {
        Fail(nowUs);
        return;
    }
    owed_ = false;
    mayStand_ = false;
    zerosAcknowledged_ = kAllZeros;
}

void ReleaseGuard::Fail(std::int64_t nowUs) {
    owed_ = true;
    stillUntilUs_ = std::max(stillUntilUs_, nowUs + standStillUs_);
}

}  // namespace vokrin_modbus
