/*
 * Turns a flat list of periods into a report by day. BuildReport converts the times to local time,
 * drops periods that start outside the days asked for, sorts the rest, then walks them once to cut
 * the days and add up the totals. Each day holds an index range into the sorted list, so
 * reordering that list later would break the days. ReasonOf gives the key under which totals
 * collect, and its rank fixes their order.
 */
#include "vokrin_journal/report.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <tuple>

namespace vokrin_journal {
namespace {

constexpr int kOtherTextRank = static_cast<int>(std::size(kKnownReasons));
constexpr int kNoReasonRank = kOtherTextRank + 1;

// The first period with a reason creates its zeroed total. An open period raises both counts but
// adds no seconds.
void Count(Totals& totals, const ReportPeriod& entry) {
    ReasonTotal& total = totals[ReasonOf(*entry.period)];
    ++total.periods;
    if (entry.period->endedBy == EndedBy::Open) {
        ++total.open;
        return;
    }
    total.seconds = AddSeconds(total.seconds, entry.period->Duration());
}

}  // namespace

std::int64_t AddSeconds(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    // Comparing with kMost - b keeps the check itself from overflowing, provided b is not
    // negative.
    return a > kMost - b ? kMost : a + b;
}

bool ReasonKey::None() const {
    return rank == kNoReasonRank;
}

// For another text the view points into this key, so it must not outlive the key.
std::string_view ReasonKey::Text() const {
    if (rank < kOtherTextRank) {
        return kKnownReasons[rank];
    }
    return text;
}

ReasonKey ReasonOf(const Period& period) {
    if (!period.reasonAccepted) {
        return {kNoReasonRank, {}};
    }
    for (int i = 0; i < kOtherTextRank; ++i) {
        if (period.reason == kKnownReasons[i]) {
            return {i, {}};
        }
    }
    return {kOtherTextRank, period.reason};
}

Report BuildReport(const std::vector<Period>& periods, std::optional<DayNumber> from,
                   std::optional<DayNumber> to) {
    Report report;
    report.from = from;
    report.to = to;
    report.periods.reserve(periods.size());
    for (const Period& period : periods) {
        ReportPeriod entry;
        entry.period = &period;
        entry.start = LocalAt(period.start);
        entry.day = DayOf(entry.start);
        if ((from && entry.day < *from) || (to && entry.day > *to)) {
            continue;
        }
        entry.end = LocalAt(period.end);
        report.periods.push_back(entry);
    }
    // By local day first: a day is never split, even where the zone's offset changes at
    // midnight. A single journal usually comes in order already.
    const auto earlier = [](const ReportPeriod& a, const ReportPeriod& b) {
        return std::tie(a.day, a.period->start, a.period->journal) <
               std::tie(b.day, b.period->start, b.period->journal);
    };
    if (!std::is_sorted(report.periods.begin(), report.periods.end(), earlier)) {
        std::stable_sort(report.periods.begin(), report.periods.end(), earlier);
    }
    for (std::size_t i = 0; i < report.periods.size(); ++i) {
        const ReportPeriod& entry = report.periods[i];
        // Sorting has put a day's periods side by side: days 5, 5, 7 give first 0 with count 2,
        // then first 2 with count 1.
        if (report.days.empty() || report.days.back().day != entry.day) {
            report.days.push_back({entry.day, i, 0, {}});
        }
        ReportDay& day = report.days.back();
        ++day.count;
        Count(day.totals, entry);
        Count(report.totals, entry);
    }
    return report;
}

}  // namespace vokrin_journal
