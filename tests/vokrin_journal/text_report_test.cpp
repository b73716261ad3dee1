/*
 * Checks the text report the tool prints by default, from a journal file to the exact characters
 * on standard output. Each test writes a journal, runs the tool and compares the whole report, so
 * a change of column width, order or wording shows up here. One test covers the days, their sums
 * and the total; the other covers the notices that take their place when no period was found.
 */
#include "vokrin_journal/text_report.h"

#include <gtest/gtest.h>

#include <string>

#include "journal_fixture.h"
#include "test_support.h"

namespace vokrin_journal {
namespace {

using vokrin_journal_test::At;
using vokrin_journal_test::Failure;
using vokrin_journal_test::Journal;
using vokrin_journal_test::Record;
using vokrin_journal_test::RunTool;
using vokrin_journal_test::Success;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

// The report prints local times without an offset, so the expected hours depend on the zone this
// base provides.
class TextReport : public vokrin_journal_test::StationZone {};

// Two days of a panel with the reason dialog: a failed attempt before the reason, a note that
// needs escaping, a period past midnight, the panel ended while shown, a restart after a crash,
// and the journal ending in manual operation.
TEST_F(TextReport, ShowsEveryPeriodUnderItsStartDay) {
    TempDir dir;
    // The init at 12:00 on the second day comes while a period is open, so it ends that period,
    // reported as shutdown. The last unhide has no end.
    WriteFile(dir / "j.jsons", Journal({
                                   Record(At(0, 6, 0), "init"),
                                   vokrin_mem_u::EventRecord(At(0, 6, 0), "init_done")
                                       .Number("enable_reason_dialog", 1)
                                       .str(),
                                   Record(At(0, 7, 12, 4), "unhide"),
                                   Failure(At(0, 7, 12, 30)),
                                   Success(At(0, 7, 13), "other", "silo \"B\" \\ stuck\n\x1b[31m"),
                                   Record(At(0, 7, 25, 40), "hide"),
                                   Record(At(0, 23, 50), "unhide"),
                                   Success(At(0, 23, 50, 20), "cement", "\xc5\xa0nek zasekl"),
                                   Record(At(1, 0, 10), "hide"),
                                   Record(At(1, 9, 0), "unhide"),
                                   Record(At(1, 9, 5), "finalization"),
                                   Record(At(1, 9, 30), "init"),
                                   Record(At(1, 10, 0), "unhide"),
                                   Success(At(1, 10, 1), "cement", ""),
                                   Record(At(1, 12, 0), "init"),
                                   Record(At(1, 14, 0), "unhide"),
                                   Success(At(1, 14, 0, 30), "water", ""),
                               }));
    const auto run = RunTool({dir / "j.jsons"});
    EXPECT_EQ(run.status, 0) << run.err;
    // A period still open at the end of the journal is normal and causes neither a message nor
    // another status.
    EXPECT_EQ(run.err, "");
    // In the raw string the backslashes are part of the output: the line break and the ESC byte of
    // the note must appear as visible escapes. An end on another day is printed with its date. The
    // first day adds 0:13:36 and 0:20:00 to 0:33:36, the second 0:05:00 and 2:00:00 to 2:05:00,
    // and together they give 2:38:36. The open period counts among the 5 periods but adds no time.
    // Reasons keep one order whatever their durations: water with 0:00:00 stands before other.
    EXPECT_EQ(run.out,
              R"(Manual operation by day, local time (a period counts on the day it starts)

2023-11-14 Tuesday
  Start     End                   Duration  Ended by  Reason       Failed  Note
  07:12:04  07:25:40               0:13:36  hide      other             1  "silo \"B\" \\ stuck\n\u001b[31m"
            failed attempts: other ""
  23:50:00  2023-11-15 00:10:00    0:20:00  hide      cement            0  "Šnek zasekl"

  Reason       Periods    Duration
  cement             1     0:20:00
  other              1     0:13:36
  all                2     0:33:36

2023-11-15 Wednesday
  Start     End                   Duration  Ended by  Reason       Failed  Note
  09:00:00  09:05:00               0:05:00  shutdown  none              0
  10:00:00  12:00:00               2:00:00  shutdown  cement            0
  14:00:00  -                            -  open      water             0

  Reason       Periods    Duration
  cement             1     2:00:00
  water              1     0:00:00  (1 open, not in the duration)
  none               1     0:05:00
  all                3     2:05:00  (1 open, not in the duration)

All days, 2023-11-14 to 2023-11-15
  Reason       Periods    Duration
  cement             2     2:20:00
  water              1     0:00:00  (1 open, not in the duration)
  other              1     0:13:36
  none               1     0:05:00
  all                5     2:38:36  (1 open, not in the duration)
)");
}

TEST_F(TextReport, SaysWhenThereIsNothingToShow) {
    TempDir dir;
    // The init is a good record that opens no period, and the second line is not a record, so
    // there is nothing to list by day.
    WriteFile(dir / "j.jsons", Journal({Record(At(0, 6, 0), "init"), "not a record"}));
    // The second journal is never written, which adds the unreadable file to the broken line.
    const auto run = RunTool({dir / "j.jsons", dir / "missing.jsons"});
    EXPECT_EQ(run.status, 1);
    // Standard output gives only the counts and points to standard error for the details, so a
    // reader of the report alone still learns that it is incomplete.
    EXPECT_EQ(run.out,
              "Manual operation by day, local time (a period counts on the day it starts)\n"
              "\nNo manual-operation periods.\n"
              "\nBroken lines (not records): 1, listed on standard error.\n"
              "\nJournals that could not be read: 1, named on standard error.\n");
}

}  // namespace
}  // namespace vokrin_journal
