#pragma once

// The periods of the journals read, as every report shows them: in local time, grouped by the
// local day on which each period starts (a period that runs past midnight counts in full on its
// first day), with totals per reason for every day and for all of them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/local_time.h"
#include "vokrin_journal/calendar.h"
#include "vokrin_journal/period.h"

namespace vokrin_journal {

// The reasons that the reason dialog writes, in the order the reports list them.
inline constexpr const char* kKnownReasons[] = {"aggregate", "cement",      "admixture",
                                                "water",     "preparation", "cleaning",
                                                "pause",     "other",       "unknown"};

struct ReportPeriod {
    const Period* period = nullptr;
    platform::LocalDateTime start;
    platform::LocalDateTime end;  // meaningless for an open period
    DayNumber day = 0;            // the local day of its start
};

// Orders reasons as the reports list them: the known reasons in their order, then any other
// text in byte order, then "no reason".
struct ReasonKey {
    int rank = 0;  // index in kKnownReasons; 9 another text; 10 no reason
    std::string text;

    bool operator<(const ReasonKey& other) const {
        return std::tie(rank, text) < std::tie(other.rank, other.text);
    }
    bool None() const;
    // The reason as the journal spells it; empty for no reason.
    std::string_view Text() const;
};

ReasonKey ReasonOf(const Period& period);

struct ReasonTotal {
    std::uint64_t periods = 0;  // every period, open ones included
    std::uint64_t open = 0;     // of which open: their duration is not known yet
    std::int64_t seconds = 0;   // the durations of the others (saturating: never overflows)
};

using Totals = std::map<ReasonKey, ReasonTotal>;

// a + b for durations of 0 or more seconds, held at the largest int64 instead of overflowing.
std::int64_t AddSeconds(std::int64_t a, std::int64_t b);

struct ReportDay {
    DayNumber day = 0;
    std::size_t first = 0;  // its periods: Report::periods[first, first + count)
    std::size_t count = 0;
    Totals totals;
};

struct Report {
    std::optional<DayNumber> from;      // the days asked for, inclusive; none: from the first / to
    std::optional<DayNumber> to;        // the last
    std::vector<ReportPeriod> periods;  // by day, then start time, then the journals' order
    std::vector<ReportDay> days;        // in order; only days with a period
    Totals totals;
};

// The periods whose start day lies within [from, to], in order. `periods` must outlive the
// report, which points into it.
Report BuildReport(const std::vector<Period>& periods, std::optional<DayNumber> from,
                   std::optional<DayNumber> to);

}  // namespace vokrin_journal
