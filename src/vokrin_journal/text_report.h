#pragma once

// The plain-text report: for every day with manual operation its periods, one a line, and its
// totals per reason; then the totals of all the days. Every text taken from a journal is shown
// through AppendTerminalText (display_text.h), so nothing in a note can act on the terminal.
//
//   2023-11-14 Tuesday
//     Start     End                  Duration  Ended by  Reason       Failed  Note
//     06:13:20  06:20:00              0:06:40  hide      cement            0  "silo 2 stuck"
//     23:50:00  2023-11-15 00:10:00   0:20:00  hide      other             1  "belt \"B\""
//               failed attempts: other ""
//
// The end shows its date only when it falls on another day than the start. An open period shows
// "-" for its end and duration and adds no duration to the totals (the totals say how many such
// periods they count).

#include <cstddef>
#include <cstdint>

#include "vokrin_journal/report.h"
#include "vokrin_journal/report_output.h"

namespace vokrin_journal {

// What reading the journals did not turn into periods, for the report's closing lines.
struct ReadSummary {
    std::uint64_t brokenLines = 0;
    std::size_t unreadableJournals = 0;
};

void WriteTextReport(const Report& report, const ReadSummary& summary, ReportOutput& out);

}  // namespace vokrin_journal
