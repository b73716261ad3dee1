/*
 * Turns the periods of a finished report into CSV rows, each built in the output's own buffer and
 * flushed before the next, with the free texts passed through AppendCsvText and the other fields
 * appended bare.
 */
#include "vokrin_journal/csv_report.h"

#include <string>

#include "vokrin_journal/display_text.h"

namespace vokrin_journal {

void WriteCsvReport(const Report& report, ReportOutput& out) {
    // The reference is taken once and used again after each Flush, so the buffer must remain the
    // same string object throughout.
    std::string& text = out.Buffer();
    text += "date,start,end,duration_s,reason,note,failed_attempts,ended_by,failed_notes\r\n";
    std::string failedNotes;
    for (const ReportPeriod& entry : report.periods) {
        const Period& period = *entry.period;
        const bool open = period.endedBy == EndedBy::Open;
        AppendDay(text, entry.day);
        text += ',';
        AppendDateTimeWithOffset(text, entry.start);
        text += ',';
        if (!open) {
            AppendDateTimeWithOffset(text, entry.end);
        }
        text += ',';
        if (!open) {
            text += std::to_string(period.Duration());
        }
        text += ',';
        AppendCsvText(text, period.reasonAccepted ? period.reason : std::string());
        text += ',';
        AppendCsvText(text, period.reasonAccepted ? period.note : std::string());
        text += ',';
        text += std::to_string(period.failedAttempts);
        text += ',';
        text += EndedByName(period.endedBy);
        text += ',';
        failedNotes.clear();
        for (const Attempt& attempt : period.failed) {
            // An attempt adds at least ": ", so an empty string here means that this is the first
            // attempt.
            failedNotes += failedNotes.empty() ? "" : "\n";
            failedNotes += attempt.reason;
            failedNotes += ": ";
            failedNotes += attempt.note;
        }
        AppendCsvText(text, failedNotes);
        text += "\r\n";
        out.Flush();
    }
}

}  // namespace vokrin_journal
