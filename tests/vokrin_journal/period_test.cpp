/*
 * Checks how a sequence of journal records becomes manual-operation periods. Records go into
 * PeriodBuilder one by one with their line numbers, and Finish hands over the periods, including
 * one still open. The table test goes through Build, which turns the outcome into one line of
 * text, so that a case can state times, reason, counts and ignored records together. The second
 * test uses the builder directly to look at the list of kept failed attempts.
 */
#include "vokrin_journal/period.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vokrin_journal {
namespace {

// One record in short form. Reason and note default to empty, so a step such as {2, T::InitDone}
// needs only time and type.
struct Step {
    std::int64_t t;
    RecordType type;
    const char* reason = "";
    const char* note = "";
};

// "start-end endedBy reason/note failed=n" per period, "; " between them, then " | outside:"
// and the lines (from 1) of the records that had no period.
std::string Build(const std::vector<Step>& steps) {
    // The text also ends each period with line=, the line of the record that opened it, and d=,
    // its duration.
    PeriodBuilder builder;
    std::string outside;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        JournalRecord record;
        record.t = steps[i].t;
        record.type = steps[i].type;
        record.reason = steps[i].reason;
        record.note = steps[i].note;
        // Add returns false for a record that needed a period and found none. Init, InitDone and
        // Finalization outside a period are not reported this way, as the first case shows.
        if (!builder.Add(record, i + 1)) {
            outside += " " + std::to_string(i + 1);
        }
    }
    std::string text;
    for (const Period& p : builder.Finish()) {
        text += text.empty() ? "" : "; ";
        // An accepted reason with an empty note gives "pause/", while a period without an accepted
        // reason gives "none", so the two cannot be confused.
        text += std::to_string(p.start) + "-" + std::to_string(p.end) + " " +
                EndedByName(p.endedBy) + " " +
                (p.reasonAccepted ? p.reason + "/" + p.note : std::string("none")) +
                " failed=" + std::to_string(p.failedAttempts) + " line=" + std::to_string(p.line) +
                " d=" + std::to_string(p.Duration());
    }
    return outside.empty() ? text : text + " | outside:" + outside;
}

using T = RecordType;

TEST(PeriodBuilder, MakesPeriodsFromUnhideToHide) {
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* expected;
    } cases[] = {
        {"a failed attempt, then the reason",
         {{1, T::Init},
          {2, T::InitDone},
          {10, T::Unhide},
          {12, T::ReasonFailure, "other", ""},
          {15, T::ReasonSuccess, "other", "belt"},
          {40, T::Hide},
          {50, T::Finalization}},
         "10-40 hide other/belt failed=1 line=3 d=30"},
        {"only the first accepted reason counts",
         {{10, T::Unhide},
          {11, T::ReasonSuccess, "water", "a"},
          {12, T::ReasonSuccess, "cement", "b"},
          {20, T::Hide}},
         "10-20 hide water/a failed=0 line=1 d=10"},
        {"no dialog: no reason",
         {{10, T::Unhide}, {20, T::Hide}, {30, T::Unhide}, {45, T::Hide}},
         "10-20 hide none failed=0 line=1 d=10; 30-45 hide none failed=0 line=3 d=15"},
        {"the panel ends while shown",
         {{10, T::Unhide},
          {15, T::ReasonFailure, "other", ""},
          {25, T::Finalization},
          {30, T::Init},
          {40, T::Unhide},
          {41, T::ReasonSuccess, "pause", ""},
          {50, T::Hide}},
         "10-25 shutdown none failed=1 line=1 d=15; 40-50 hide pause/ failed=0 line=5 d=10"},
        {"a crash while shown: the next start ends the period",
         {{10, T::Unhide}, {11, T::ReasonSuccess, "cement", ""}, {70, T::Init}, {71, T::InitDone}},
         "10-70 shutdown cement/ failed=0 line=1 d=60"},
        {"a missing hide: the next unhide ends the period",
         {{10, T::Unhide}, {11, T::ReasonSuccess, "water", ""}, {30, T::Unhide}, {35, T::Hide}},
         "10-30 unhide water/ failed=0 line=1 d=20; 30-35 hide none failed=0 line=3 d=5"},
        {"records outside any period change nothing",
         {{5, T::Hide},
          {6, T::ReasonSuccess, "water", ""},
          {7, T::ReasonFailure, "other", ""},
          {10, T::Unhide},
          {20, T::Hide},
          {21, T::Hide},
          {22, T::ReasonSuccess, "cement", ""}},
         "10-20 hide none failed=0 line=4 d=10 | outside: 1 2 3 6 7"},
        {"the journal ends inside a period",
         {{10, T::Unhide}, {12, T::ReasonSuccess, "aggregate", "x"}},
         "10-10 open aggregate/x failed=0 line=1 d=0"},
        {"a clock set back inside a period gives no negative duration",
         {{100, T::Unhide}, {40, T::Hide}},
         "100-40 hide none failed=0 line=1 d=0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Build(c.steps), c.expected) << c.name;
    }
}

TEST(PeriodBuilder, CountsEveryFailedAttemptButKeepsTheFirstOnes) {
    PeriodBuilder builder;
    JournalRecord record;
    record.type = RecordType::Unhide;
    builder.Add(record, 1);
    // Five more than are kept, so the count and the length of the list must differ.
    const std::size_t attempts = kKeptAttempts + 5;
    for (std::size_t i = 0; i < attempts; ++i) {
        record.type = RecordType::ReasonFailure;
        record.reason = "other";
        record.note = "try " + std::to_string(i);
        builder.Add(record, i + 2);
    }
    const std::vector<Period> periods = builder.Finish();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].failedAttempts, attempts);
    // Must hold before front and back are used, which need a list that is not empty.
    ASSERT_EQ(periods[0].failed.size(), kKeptAttempts);
    EXPECT_EQ(periods[0].failed.front().note, "try 0");
    // The notes carry the attempt's number, which shows that the later attempts were dropped and
    // not the earlier ones.
    EXPECT_EQ(periods[0].failed.back().note, "try " + std::to_string(kKeptAttempts - 1));
}

}  // namespace
}  // namespace vokrin_journal
