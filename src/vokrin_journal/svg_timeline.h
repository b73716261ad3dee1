#pragma once

// The SVG timeline: one row per day with manual operation (the days of the text report), the
// hours 0 to 24 across, and one bar per period, coloured by its reason with a legend of the
// colours below the rows. A bar is a <rect class="period ..."> with data-reason (the reason as
// the journal spells it, empty for none), data-ended-by (period.h), data-start and data-end
// (local time with its offset from UTC, "YYYY-MM-DD hh:mm:ss+hh:mm", data-end empty for an open
// period) and a <title> for the tooltip. The row is read as a clock: a bar runs from its start's
// local time of day to its end's, so that on the days the clock changes it still starts and
// ends where the clock read (01:30 to 04:00 is drawn so, though 1.5 or 3.5 hours passed). A
// period that runs past midnight is drawn to the end of its start day's row (24:00) and has the
// class "continues"; an open one has the class "open" and a dashed outline. A period whose end
// is earlier than its start (the clock set back) gets the shortest bar and never "continues".
// One pixel is 90 seconds; a bar is at least 2 pixels wide so that the shortest stay visible
// (and one whose end reads earlier on the clock than its start, within the hour repeated when
// summer time ends).
//
// The document is well-formed XML 1.0 whatever the journal held: every text from a journal is
// made visible as in the text report (display_text.h) and then escaped for XML.

#include "vokrin_journal/report.h"
#include "vokrin_journal/report_output.h"

namespace vokrin_journal {

void WriteSvgTimeline(const Report& report, ReportOutput& out);

// The colour of a reason's bars, "#rrggbb": fixed for each known reason, one for no reason and
// one for any other text.
const char* ReasonColour(const ReasonKey& reason);

}  // namespace vokrin_journal
