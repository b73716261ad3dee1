#pragma once

// The CSV report (RFC 4180: CR LF line ends, a header row, one row per period in the order of
// the text report):
//   date,start,end,duration_s,reason,note,failed_attempts,ended_by,failed_notes
// date: the local day the period starts (YYYY-MM-DD); start, end: local time with its offset
// from UTC, "YYYY-MM-DD hh:mm:ss+hh:mm", so that the hour repeated when summer time ends reads
// unambiguously (end empty for an open period); duration_s: whole seconds (empty for an open
// period);
// reason: as the journal spells it, empty for none; note: the operator's text; failed_attempts:
// how many reasons were refused; ended_by: hide, shutdown, unhide or open (period.h);
// failed_notes: the refused attempts kept (kKeptAttempts), one a line, "reason: note".
// Text fields are always quoted and hold the texts as typed (line ends and tabs included), except
// that the control and format characters that could act on a terminal showing the file appear
// as \uXXXX, and a text beginning with = + - @, a tab or a CR gets an apostrophe in front
// (AppendCsvText, display_text.h).

#include "vokrin_journal/report.h"
#include "vokrin_journal/report_output.h"

namespace vokrin_journal {

void WriteCsvReport(const Report& report, ReportOutput& out);

}  // namespace vokrin_journal
